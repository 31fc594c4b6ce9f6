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

// Checks a strict field's value against `expect`; fails with its type error
// ("invalid type: ...") when it does not fit. `null` fits the nullable kinds.
Status check_strict(Expect expect, const Raw& v);
// Returns the error of a strict field named twice ("duplicate field `name`").
Error duplicate_field(std::string_view name);
// Returns the error of a required field that is absent ("missing field `name`").
Error missing_field(std::string_view name);
// Returns whether `v` is of the kind `expect` asks for (null never is).
bool fits(Expect expect, const Raw& v);
// The rank of a key that is none of a field's names.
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

// Which fields a key of each length may name, so that a member is compared
// only with the names of its own length.
template <typename R>
class NameLengths {
 public:
  explicit NameLengths(std::span<const Field<R>> fields)
      : fields_(fields.data()), count_(fields.size()) {
    ORVEX_DCHECK(fields.size() <= kMaxFields);
    for (size_t i = 0; i < fields.size(); ++i) {
      const uint32_t bit = uint32_t{1} << i;
      mark(fields[i].name.size(), bit);
      for (std::string_view alias : fields[i].aliases) {
        if (!alias.empty()) mark(alias.size(), bit);
      }
    }
  }

  // Returns the fields (bit i for field i) of which a name is `length` bytes long.
  uint32_t fields_with_name_of(size_t length) const {
    return length < kLengths ? by_length_[length] : longer_;
  }
  // Returns whether these are the lengths of `fields`.
  bool describes(std::span<const Field<R>> fields) const {
    return fields.data() == fields_ && fields.size() == count_;
  }

  // Returns the lengths of `fields`: kept from the first call for the table a
  // record type is read by, else computed into `own`.
  static const NameLengths& of(std::span<const Field<R>> fields, std::optional<NameLengths>& own) {
    static const NameLengths kFirst(fields);
    return kFirst.describes(fields) ? kFirst : own.emplace(fields);
  }

 private:
  static constexpr size_t kLengths = 32;
  void mark(size_t length, uint32_t bit) {
    (length < kLengths ? by_length_[length] : longer_) |= bit;
  }

  const Field<R>* fields_;
  size_t count_;
  std::array<uint32_t, kLengths> by_length_{};
  uint32_t longer_ = 0;
};

// The rules applied while the members go by, once each: per field, where the
// value of its best-ranked name so far stands and that name's rank (read only
// where `seen` has the field's bit, so nothing is initialized per object),
// and whether a value is held (`held`: a strict nullable field given null is
// seen, yet absent). The record is filled once the object ends, since a later
// lenient winner of the wrong kind leaves the record's value as it was.
template <typename R>
class FieldReader {
 public:
  FieldReader(std::span<const Field<R>> fields, const NameLengths<R>& lengths)
      : fields_(fields), lengths_(lengths) {
    ORVEX_DCHECK(fields.size() <= kMaxFields && lengths.describes(fields));
  }

  // Applies the rules to one member, in input order; a key feeds every field
  // it names. Fails with the member's field error (later members then change nothing).
  Status add(std::string_view key, const Raw& value) {
    for (uint32_t named = lengths_.fields_with_name_of(key.size()); named != 0;
         named &= named - 1) {
      const auto i = static_cast<size_t>(std::countr_zero(named));
      const Field<R>& f = fields_[i];
      const uint8_t r = rank_of(f.name, f.aliases, key);
      if (r == kNoRank) continue;
      const uint32_t bit = uint32_t{1} << i;
      if (f.rule == Rule::Strict) {
        if ((seen_ & bit) != 0) return duplicate_field(f.name);
        if (Status fits = check_strict(f.expect, value); !fits.ok()) return fits;
        seen_ |= bit;
        rank_[i] = r;
        // A nullable member given null is the same as an absent one.
        const bool nullable = f.expect == Expect::NullableString || f.expect == Expect::StringList;
        if (!(nullable && value.is_null())) hold(i, value);
      } else if ((seen_ & bit) == 0 || r <= rank_[i]) {
        seen_ |= bit;
        rank_[i] = r;
        hold(i, value);
      }
    }
    return {};
  }

  // Fails with the first required strict field that no member gave, in field
  // order; else stores every value held that fits its field into `out`.
  Status finish(R& out) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
      const Field<R>& f = fields_[i];
      if (f.rule == Rule::Strict && f.required && (seen_ & (uint32_t{1} << i)) == 0) {
        return missing_field(f.name);
      }
    }
    for (uint32_t held = held_; held != 0; held &= held - 1) {
      const auto i = static_cast<size_t>(std::countr_zero(held));
      const Raw value = document_->raw(std::string_view(at_[i], size_[i]));
      // Of the wrong kind: absent (strict values were checked as they came).
      if (fits(fields_[i].expect, value)) fields_[i].slot.store(out, value);
    }
    return {};
  }

 private:
  void hold(size_t i, const Raw& value) {
    document_ = value.document();
    at_[i] = value.text().data();
    size_[i] = value.text().size();
    held_ |= uint32_t{1} << i;
  }

  std::span<const Field<R>> fields_;
  const NameLengths<R>& lengths_;
  uint32_t seen_ = 0;
  uint32_t held_ = 0;
  const Document* document_ = nullptr;
  std::array<uint8_t, kMaxFields> rank_;
  std::array<const char*, kMaxFields> at_;
  std::array<size_t, kMaxFields> size_;
};

}  // namespace detail

template <typename R>
Status read_fields(std::span<const Field<R>> fields,
                   std::span<const std::pair<std::string_view, Raw>> members, R& out) {
  std::optional<detail::NameLengths<R>> own;
  detail::FieldReader<R> reader(fields, detail::NameLengths<R>::of(fields, own));
  for (const auto& [key, value] : members) {
    if (Status added = reader.add(key, value); !added.ok()) return added;
  }
  return reader.finish(out);
}

template <typename R>
void read_lenient(std::span<const Field<R>> fields, const Raw& object, R& out) {
  ORVEX_DCHECK(std::all_of(fields.begin(), fields.end(),
                           [](const Field<R>& f) { return f.rule == Rule::Lenient; }));
  if (!object.is_object()) return;
  std::optional<detail::NameLengths<R>> own;
  detail::FieldReader<R> reader(fields, detail::NameLengths<R>::of(fields, own));
  // One pass over the members; escaped keys are decoded only while they are compared.
  object.for_each_member([&](std::string_view key, const Raw& value) {
    const Status added = reader.add(key, value);
    ORVEX_DCHECK(added.ok());
    (void)added;
  });
  const Status read = reader.finish(out);
  ORVEX_DCHECK(read.ok());
  (void)read;
}

template <typename R>
std::string default_text(const Field<R>& field) {
  return field.slot.default_text();
}

}  // namespace orvex::json
