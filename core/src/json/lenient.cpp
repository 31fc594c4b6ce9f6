/*
 * Reads members of already parsed JSON values without ever failing: each accessor looks the key
 * up, through get on a possibly null holder or find on an Object, and keeps the result only when
 * it has the wanted kind. In every other case it returns a default. Defaults handed out by
 * reference point at static objects, so callers may keep them. The id, seconds and text
 * conversions first turn a non-string value into its compact JSON text from write, and only then
 * trim or collapse it.
 */
#include "json/lenient.h"

#include "json/writer.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::json {
namespace {

// Both array_member overloads return this by reference when the member is missing or not an array.
// Being static, it outlives every call.
const Array kEmptyArray;

// A null pointer passes straight through as null, so a failed lookup needs no separate check.
const Value* of_kind(const Value* v, Value::Kind kind) {
  return v != nullptr && v->kind() == kind ? v : nullptr;
}

}  // namespace

const Value* member_of_kind(const Value* holder, std::string_view key, Value::Kind kind) {
  return holder != nullptr ? of_kind(holder->get(key), kind) : nullptr;
}

const Value* member_of_kind(const Object& holder, std::string_view key, Value::Kind kind) {
  return of_kind(holder.find(key), kind);
}

// The static null keeps the returned reference valid after the call.
const Value& member_or_null(const Object& holder, std::string_view key) {
  static const Value kNull;
  const Value* v = holder.find(key);
  return v != nullptr ? *v : kNull;
}

Value take_member(Object& holder, std::string_view key) {
  Value* v = holder.find(key);
  return v != nullptr ? std::move(*v) : Value();
}

std::string_view string_or_empty(const Value* v) {
  return v != nullptr && v->is_string() ? v->as_string() : std::string_view();
}

std::string_view string_member(const Value* holder, std::string_view key) {
  return string_or_empty(member_of_kind(holder, key, Value::Kind::String));
}

// The kind check happens inside string_or_empty, so for an object holder this gives the same
// result as the pointer overload.
std::string_view string_member(const Object& holder, std::string_view key) {
  return string_or_empty(holder.find(key));
}

const Array& array_member(const Value* holder, std::string_view key) {
  const Value* v = member_of_kind(holder, key, Value::Kind::Array);
  return v != nullptr ? v->as_array() : kEmptyArray;
}

const Array& array_member(const Object& holder, std::string_view key) {
  const Value* v = member_of_kind(holder, key, Value::Kind::Array);
  return v != nullptr ? v->as_array() : kEmptyArray;
}

bool is_true_member(const Value* holder, std::string_view key) {
  const Value* v = holder != nullptr ? holder->get(key) : nullptr;
  return v != nullptr && v->is_true();
}

double number_member(const Value* holder, std::string_view key, double fallback) {
  const Value* v = holder != nullptr ? holder->get(key) : nullptr;
  return v != nullptr && v->is_number() ? v->number() : fallback;
}

double number_member(const Object& holder, std::string_view key, double fallback) {
  const Value* v = holder.find(key);
  return v != nullptr && v->is_number() ? v->number() : fallback;
}

std::string compact_text(const Value& v) {
  return write(v);
}

std::string id_text(const Value& v) {
  return v.is_string() ? std::string(v.as_string()) : write(v);
}

// Example: [1, "", "  ", null, {"k":[2]}, " a "] gives 1, {"k":[2]} and a. Null is skipped, and
// the two blank strings trim to nothing and are dropped.
std::vector<std::string> coerce_id_list(const Value* v) {
  std::vector<std::string> out;
  if (v == nullptr || !v->is_array()) return out;
  for (const Value& e : v->as_array()) {
    if (e.is_null()) continue;
    std::string_view t;
    // For a non-string, owned holds the written text, so t (a view) still points at live
    // characters when emplace_back copies it.
    std::string owned;
    if (e.is_string()) {
      t = text::trim(e.as_string());
    } else {
      owned = write(e);
      t = text::trim(owned);
    }
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

double seconds_value(const Value* v) {
  if (v == nullptr) return 0.0;
  if (v->is_number()) return v->number();
  // A string that does not parse as a decimal, such as soon, reads as 0.
  if (v->is_string()) return text::parse_decimal(v->as_string()).value_or(0.0);
  return 0.0;
}

std::string normalize_text(const Value* v) {
  if (v == nullptr || v->is_null()) return "";
  if (v->is_string()) return text::collapse_whitespace(v->as_string());
  return text::collapse_whitespace(write(*v));
}

}  // namespace orvex::json
