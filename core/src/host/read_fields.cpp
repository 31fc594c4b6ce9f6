/*
 * Turns a request's members into the object an operation receives. Each member is matched against
 * the operation's field specs by name or alias and its value kind is checked. Duplicates are
 * rejected, and then required fields are checked. Every failure is worded with the "invalid
 * request JSON: " prefix.
 */
#include "host/read_fields.h"

#include <optional>
#include <string>
#include <utility>

#include "host/describe.h"

namespace orvex::host {
namespace {

Failure field_failure(std::string message) {
  return {"invalid request JSON: " + std::move(message)};
}

Failure type_failure(const json::Value& found, const char* expected) {
  return field_failure("invalid type: " + describe_found(found) + ", expected " + expected);
}

// Checks one typed field's value; returns the failure, or nothing when the value fits.
std::optional<Failure> check_field(const FieldSpec& spec, const json::Value& v) {
  // Any accepts every value. NullableIdList accepts null, or an array whose elements are all
  // strings; the first non-string element is reported itself, so ["a", 3] fails naming 3.
  switch (spec.kind) {
    case FieldKind::Any:
      return std::nullopt;
    case FieldKind::String:
      if (v.is_string()) return std::nullopt;
      return type_failure(v, "a string");
    case FieldKind::NullableString:
      if (v.is_null() || v.is_string()) return std::nullopt;
      return type_failure(v, "a string");
    case FieldKind::NullableIdList:
      if (v.is_null()) return std::nullopt;
      if (!v.is_array()) return type_failure(v, "a sequence");
      for (const json::Value& e : v.as_array()) {
        if (!e.is_string()) return type_failure(e, "a string");
      }
      return std::nullopt;
  }
  // Reached only for a kind value outside the enumerators, which is treated as fitting.
  return std::nullopt;
}

}  // namespace

// A generic operation gets every member unchecked, and from_members decides how duplicates
// resolve.
Result<json::Object> read_fields(const Operation& op, std::vector<json::Member> members) {
  if (op.generic) return json::Object::from_members(std::move(members));
  std::vector<json::Member> fields;
  // seen[i] marks that field i was matched by its name or its alias, so giving both a name and its
  // alias counts as a duplicate.
  std::vector<bool> seen(op.fields.size(), false);
  for (json::Member& m : members) {
    for (size_t i = 0; i < op.fields.size(); ++i) {
      const FieldSpec& spec = op.fields[i];
      // A member matching no spec falls through the inner loop and is dropped silently, not
      // rejected.
      if (m.first != spec.name && (spec.alias == nullptr || m.first != spec.alias)) continue;
      if (seen[i]) return field_failure(std::string("duplicate field `") + spec.name + "`");
      seen[i] = true;
      if (std::optional<Failure> problem = check_field(spec, m.second)) return std::move(*problem);
      // A nullable field given null is the same as an absent one.
      bool nullable =
          spec.kind == FieldKind::NullableString || spec.kind == FieldKind::NullableIdList;
      // The value is stored under the primary name, so an alias never reaches the operation;
      // members is owned by value, so moving out of it is allowed.
      if (!(nullable && m.second.is_null())) fields.emplace_back(spec.name, std::move(m.second));
      // Each member feeds at most one spec.
      break;
    }
  }
  // Missing fields are checked only after every member, so a duplicate or type error found earlier
  // is reported instead.
  for (size_t i = 0; i < op.fields.size(); ++i) {
    if (op.fields[i].required && !seen[i]) {
      return field_failure(std::string("missing field `") + op.fields[i].name + "`");
    }
  }
  return json::Object::from_members(std::move(fields));
}

}  // namespace orvex::host
