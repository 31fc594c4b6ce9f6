// Declared members: an object's members that a reader looks at, each declared
// once as data (name, aliases, what it holds, its rule, where it is stored),
// and the one reader that fills a record from a checked object by those
// declarations. Every field error of a request is worded here.
//
// Rules:
// - Strict: a required member that is absent is an error ("missing field"),
//   a member named twice (by any of its names) is an error ("duplicate
//   field"), and a value of the wrong kind is an error ("invalid type").
//   `null` means absent for the nullable kinds.
// - Lenient: nothing is an error. Of a member's names, the first that is
//   present decides (a later alias is read only when every earlier name is
//   absent), the later of two duplicates wins, and a value of the wrong kind
//   counts as absent: the record keeps its default.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"
#include "json/raw.h"

namespace orvex::json {

enum class Rule : uint8_t { Strict, Lenient };

// What a member must hold.
enum class Expect : uint8_t {
  Any,             // any value, null included
  String,          // a string
  NullableString,  // a string; null means absent
  StringList,      // an array of strings; null means absent
  Number,          // a number (an integer is a number too)
  Integer,         // a number written without fraction or exponent
  Array,           // an array
  Object,          // an object
  True,            // the JSON boolean true; anything else reads as false
};

// Where a member's value goes in a record of type R: made by `into<&R::member>`.
template <typename R>
struct Slot {
  // Stores a value that fits the field's kind.
  void (*store)(R& out, const Raw& value) = nullptr;
  // Returns the member's default (its value in R{}) as the field reference shows it.
  std::string (*default_text)() = nullptr;
};

namespace detail {
template <typename M>
struct MemberOf;
template <typename R, typename T>
struct MemberOf<T R::*> {
  using Record = R;
  using Type = T;
};
// Returns a default number as the writer writes it.
std::string number_text(double d);
}  // namespace detail

// The slot of a record member of one of the kinds a field can fill: Raw (the
// value as it stands), std::string_view and std::optional<std::string_view>
// (a string's decoded text), double and std::optional<double> (a number), bool
// (whether the value is the JSON boolean true).
template <auto kMember>
inline constexpr Slot<typename detail::MemberOf<decltype(kMember)>::Record> into{
    [](typename detail::MemberOf<decltype(kMember)>::Record& out, const Raw& v) {
      using T = typename detail::MemberOf<decltype(kMember)>::Type;
      if constexpr (std::is_same_v<T, Raw>) {
        out.*kMember = v;
      } else if constexpr (std::is_same_v<T, std::string_view> ||
                           std::is_same_v<T, std::optional<std::string_view>>) {
        out.*kMember = v.string_kept();
      } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::optional<double>>) {
        out.*kMember = v.number();
      } else {
        static_assert(std::is_same_v<T, bool>, "a field fills Raw, text, number or bool members");
        out.*kMember = v.is_true();
      }
    },
    []() -> std::string {
      using R = typename detail::MemberOf<decltype(kMember)>::Record;
      using T = typename detail::MemberOf<decltype(kMember)>::Type;
      const R defaults{};
      if constexpr (std::is_same_v<T, double>) {
        return detail::number_text(defaults.*kMember);
      } else if constexpr (std::is_same_v<T, bool>) {
        return defaults.*kMember ? "true" : "false";
      } else if constexpr (std::is_same_v<T, std::string_view>) {
        return "\"" + std::string(defaults.*kMember) + "\"";
      } else {
        return "absent";
      }
    }};

struct Shape;  // a declared object shape, for the field reference (json/field_help.h)

// One declared member of an object read into a record of type R.
template <typename R>
struct Field {
  using Record = R;

  std::string_view name;
  // Other names, tried after `name` in this order; "" ends the list.
  std::array<std::string_view, 2> aliases{};
  Expect expect = Expect::Any;
  Rule rule = Rule::Lenient;
  bool required = false;
  Slot<R> slot;
  // What the value means, for the field reference (`orvex-core --help OP`).
  std::string_view about{};
  // The declared members of the value (an object) or of each of its elements
  // (an array), for the field reference; read by the code that reads the value.
  const Shape* shape = nullptr;
  // The fixed names the value is one of, for the field reference.
  std::span<const std::string_view> names{};
};

// Returns the <found> wording of a type error for `v` ("integer `5`", "map").
std::string describe_found(const Raw& v);
std::string describe_found(const Value& v);

// Returns the wording of what `expect` asks for in a type error ("a string", "a sequence", ...).
std::string_view expected_text(Expect expect);
// Returns what `expect` accepts, as the field reference says it ("a sequence of strings, or null").
std::string_view accepted_text(Expect expect);

// The part of reading that does not depend on the record type.
namespace detail {

// A field as the untyped reader sees it.
struct FieldInfo {
  std::string_view name;
  std::array<std::string_view, 2> aliases;
  Expect expect;
  Rule rule;
  bool required;
};

// The value each field ended with: absent, or its Raw (already checked and
// judged against its kind), after the rules above.
struct Chosen {
  Raw value;
  uint8_t rank = UINT8_MAX;  // which name gave it: 0 for the name, 1.. for aliases
};

// Applies the rules to `members` (each a key and its value, in input order); a
// key feeds every field it names.
// Fails with the first field error of a strict field (in member order, then
// missing fields in field order).
Status choose(std::span<const FieldInfo> fields,
              std::span<const std::pair<std::string_view, Raw>> members, std::span<Chosen> chosen);
// Returns whether `v` is of the kind `expect` asks for (null never is).
bool fits(Expect expect, const Raw& v);
constexpr uint8_t kNoRank = UINT8_MAX;
// Returns which of a field's names `key` is: 0 for `name`, 1 and 2 for the
// (non-empty) `aliases`, kNoRank for none. Sizes are compared first, so most
// keys are told apart without reading their bytes.
inline uint8_t rank_of(std::string_view name, const std::array<std::string_view, 2>& aliases,
                       std::string_view key) {
  if (key == name) return 0;
  if (!aliases[0].empty() && key == aliases[0]) return 1;
  if (!aliases[1].empty() && key == aliases[1]) return 2;
  return kNoRank;
}

}  // namespace detail

// Reads the members of `members` into `out` by `fields`. Fails with the first
// field error of a strict field, an Error::invalid_request such as "missing
// field `plan`" or "invalid type: integer `5`, expected a string"; lenient
// fields never fail.
template <typename R>
Status read_fields(std::span<const Field<R>> fields,
                   std::span<const std::pair<std::string_view, Raw>> members, R& out);
// Reads the members of the object `object` (nothing when it is absent or no
// object) into `out` by `fields`, which must all be lenient (checked:
// ORVEX_DCHECK; a strict field could fail, and nothing here reports it).
template <typename R>
void read_lenient(std::span<const Field<R>> fields, const Raw& object, R& out);

// Returns the text of a default value of a record, for the field reference.
template <typename R>
std::string default_text(const Field<R>& field);

// --- implementation of the templates ------------------------------------------

namespace detail {

constexpr size_t kMaxFields = 24;

template <typename R>
std::array<FieldInfo, kMaxFields> infos(std::span<const Field<R>> fields) {
  std::array<FieldInfo, kMaxFields> out{};
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field<R>& f = fields[i];
    out[i] = {f.name, f.aliases, f.expect, f.rule, f.required};
  }
  return out;
}

}  // namespace detail

template <typename R>
Status read_fields(std::span<const Field<R>> fields,
                   std::span<const std::pair<std::string_view, Raw>> members, R& out) {
  ORVEX_DCHECK(fields.size() <= detail::kMaxFields);
  const std::array<detail::FieldInfo, detail::kMaxFields> infos = detail::infos(fields);
  std::array<detail::Chosen, detail::kMaxFields> chosen{};
  Status chose = detail::choose(std::span(infos.data(), fields.size()), members,
                                std::span(chosen.data(), fields.size()));
  if (!chose.ok()) return chose;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (chosen[i].value.present()) fields[i].slot.store(out, chosen[i].value);
  }
  return {};
}

template <typename R>
void read_lenient(std::span<const Field<R>> fields, const Raw& object, R& out) {
  ORVEX_DCHECK(fields.size() <= detail::kMaxFields);
  ORVEX_DCHECK(std::all_of(fields.begin(), fields.end(),
                           [](const Field<R>& f) { return f.rule == Rule::Lenient; }));
  if (!object.is_object()) return;
  // One pass over the members: each field keeps the value of its best-ranked
  // name so far (the later of equals), and is stored once the object ends, since
  // a later winner of the wrong kind leaves the record's value as it was. The
  // slots are read only where `seen` has their bit, so nothing is initialized.
  std::array<const char*, detail::kMaxFields> won_at;
  std::array<uint32_t, detail::kMaxFields> won_size;
  std::array<uint8_t, detail::kMaxFields> rank;
  uint32_t seen = 0;
  const size_t n = fields.size();
  object.for_each_member([&](std::string_view key, const Raw& value) {
    for (size_t i = 0; i < n; ++i) {
      const uint8_t r = detail::rank_of(fields[i].name, fields[i].aliases, key);
      if (r == detail::kNoRank) continue;
      const uint32_t bit = uint32_t{1} << i;
      if ((seen & bit) != 0 && r > rank[i]) continue;
      seen |= bit;
      rank[i] = r;
      won_at[i] = value.text().data();
      won_size[i] = static_cast<uint32_t>(value.text().size());
    }
  });
  for (; seen != 0; seen &= seen - 1) {
    const auto i = static_cast<size_t>(std::countr_zero(seen));
    const Raw value = object.document()->raw(std::string_view(won_at[i], won_size[i]));
    if (detail::fits(fields[i].expect, value)) fields[i].slot.store(out, value);
  }
}

template <typename R>
std::string default_text(const Field<R>& field) {
  return field.slot.default_text();
}

}  // namespace orvex::json
