// The field reference: declared members described the way `orvex-core --help
// OP` shows them, nested shapes included. It reads the same declarations the
// readers read, so the reference cannot drift from the reading.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/fields.h"

namespace orvex::json {

// One declared member as the reference shows it.
struct MemberHelp {
  std::string name;
  std::vector<std::string> aliases;
  std::string expect;                   // what it holds: "a string", "a sequence", ...
  std::vector<std::string_view> names;  // the fixed names its value is one of, if any
  std::string default_text;             // what it is when absent: "absent", "30.0", ...
  bool strict = false;
  bool required = false;
  std::string about;
  // The declared members of the value (an object), or of each element (an
  // array); empty when it has no declared shape.
  std::string_view shape_name;
  std::vector<MemberHelp> members;
};

// A declared object shape: what one such object is called and its members.
struct Shape {
  std::string_view name;  // "edit plan", "span", ...
  // Returns the descriptions of its members, in declaration order.
  std::vector<MemberHelp> (*members)();
};

// Returns the descriptions of the members `fields` declares, in order, each
// with the members of its nested shape.
template <typename R>
std::vector<MemberHelp> describe(std::span<const Field<R>> fields) {
  std::vector<MemberHelp> out;
  out.reserve(fields.size());
  for (const Field<R>& f : fields) {
    MemberHelp& h = out.emplace_back();
    h.name = f.name;
    for (std::string_view alias : f.aliases) {
      if (!alias.empty()) h.aliases.emplace_back(alias);
    }
    h.expect = accepted_text(f.expect);
    h.names.assign(f.names.begin(), f.names.end());
    h.default_text = default_text(f);
    h.strict = f.rule == Rule::Strict;
    h.required = f.required;
    h.about = f.about;
    if (f.shape != nullptr) {
      h.shape_name = f.shape->name;
      h.members = f.shape->members();
    }
  }
  return out;
}

// Returns the shape named `name` whose members are `kFields`.
template <const auto& kFields>
constexpr Shape shape(std::string_view name) {
  using R = typename std::remove_cvref_t<decltype(kFields[0])>::Record;
  return {name, [] { return describe(std::span<const Field<R>>(kFields)); }};
}

// Returns the members of `fields` named `names`, in that order, each under its
// first name alone (the first member declared with that name): the same
// declarations read by exact names only.
template <typename R, size_t N, size_t M>
constexpr std::array<Field<R>, M> by_first_name(const Field<R> (&fields)[N],
                                                const std::string_view (&names)[M]) {
  std::array<Field<R>, M> out{};
  for (size_t i = 0; i < M; ++i) {
    size_t k = 0;
    while (fields[k].name != names[i]) ++k;  // past the end: not a constant, no build
    out[i] = fields[k];
    out[i].aliases = {};
  }
  return out;
}

}  // namespace orvex::json
