// The forgiving conversions that several operations share, over request values
// read in place: compact text, id text, id lists, seconds and normalized text.
// Nothing here fails: values of the wrong kind give the stated defaults.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/raw.h"

namespace orvex::json {

// Returns the compact JSON text of a value, laid out as a reply writes it.
std::string compact_text(const Raw& v);
// Returns the id text of a value: a string's decoded text unchanged (untrimmed);
// any other value (null too) as its compact JSON text. The view is of the
// request, or of `scratch`.
std::string_view id_text(const Raw& v, std::string& scratch);
// Returns the id-list coercion of an element: nullopt for null; a string
// trimmed; any other value as its compact text, trimmed; the result may be
// empty (callers skip empty items). The view is of the request, or of `scratch`.
std::string_view coerced_id(const Raw& element, std::string& scratch);
// Returns an id list: non-arrays give []; nulls skipped; strings trimmed; other
// values as trimmed compact text; empty items skipped; order and repeats kept.
std::vector<std::string> coerce_id_list(const Raw& v);
// Returns seconds: numbers as doubles, strings parsed as decimals (0 on failure), else 0.
double seconds_value(const Raw& v);
// Returns normalized text: null or absent give ""; strings as they are, other
// values as compact JSON text; then White_Space runs collapsed to one space,
// ends trimmed.
std::string normalize_text(const Raw& v);

}  // namespace orvex::json
