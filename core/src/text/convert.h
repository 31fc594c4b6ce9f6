// The forgiving conversions that operations apply to generic JSON members.
#pragma once

#include <string>
#include <vector>

#include "json/value.h"

namespace orvex::text {

// Id text: a string unchanged (untrimmed); any other value (null too) as its compact JSON text.
std::string id_text(const json::Value& v);
// Id-list coercion: non-arrays give []; nulls skipped; strings trimmed; other
// values as trimmed compact text; empty items skipped; order and duplicates kept.
std::vector<std::string> coerce_id_list(const json::Value* v);
// Seconds value: numbers as doubles, strings parsed as decimals (0 on failure), anything else 0.
double seconds_value(const json::Value* v);
// Text normalization: null/absent give ""; strings as they are; other values as
// compact JSON text; then white space collapsed.
std::string normalize_text(const json::Value* v);
// The compact JSON text of a value.
std::string compact_text(const json::Value& v);

}  // namespace orvex::text
