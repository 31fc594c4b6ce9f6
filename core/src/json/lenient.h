// Lenient reading of generic JSON members, the way every operation reads its
// request: a member that is absent, null where a value is wanted, or of the
// wrong JSON type counts as absent and gives the stated default. Also the
// forgiving conversions of ids, id lists, seconds and texts that several
// operations share. Nothing here fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace orvex::json {

// Returns the member `key` of `holder` when it is of `kind`; nullptr when `holder`
// is null or not an object, or the member is absent or of another kind.
const Value* member_of_kind(const Value* holder, std::string_view key, Value::Kind kind);
const Value* member_of_kind(const Object& holder, std::string_view key, Value::Kind kind);

// Returns the member `key`, or a JSON null when it is absent.
const Value& member_or_null(const Object& holder, std::string_view key);
// Moves the member `key` out of `holder` (leaving null in its place), or returns null when absent.
Value take_member(Object& holder, std::string_view key);

// Returns the text of `v` when it is a string, else "".
std::string_view string_or_empty(const Value* v);
// Returns the string member `key`, or "" (see member_of_kind).
std::string_view string_member(const Value* holder, std::string_view key);
std::string_view string_member(const Object& holder, std::string_view key);
// Returns the array member `key`, or an empty array (see member_of_kind).
const Array& array_member(const Value* holder, std::string_view key);
const Array& array_member(const Object& holder, std::string_view key);
// Returns whether the member `key` is the JSON boolean true (never 1 or "true").
bool is_true_member(const Value* holder, std::string_view key);
// Returns the number member `key` as a double, or `fallback` when it is not a number.
double number_member(const Value* holder, std::string_view key, double fallback);
double number_member(const Object& holder, std::string_view key, double fallback);

// Returns the compact JSON text of a value.
std::string compact_text(const Value& v);
// Returns the id text of a value: a string unchanged (untrimmed); any other value
// (null too) as its compact JSON text.
std::string id_text(const Value& v);
// Returns an id list: non-arrays give []; nulls skipped; strings trimmed; other values
// as trimmed compact text; empty items skipped; order and repeats kept.
std::vector<std::string> coerce_id_list(const Value* v);
// Returns seconds: numbers as doubles, strings parsed as decimals (0 on failure), else 0.
double seconds_value(const Value* v);
// Returns normalized text: null or absent give ""; strings as they are, other values
// as compact JSON text; then White_Space runs collapsed to one space, ends trimmed.
std::string normalize_text(const Value* v);

}  // namespace orvex::json
