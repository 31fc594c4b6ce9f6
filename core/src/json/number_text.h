// The value of a JSON number's text, as the request parser and the readers of
// checked text both read it.
#pragma once

#include <string_view>

#include "json/value.h"

namespace orvex::json {

// Reads the text of a syntactically valid JSON number: an integer written
// without fraction or exponent that fits u64 (or, negative, i64) keeps its
// integer value; "-0" and every other number become the nearest double, and a
// magnitude too small for a double reads as a zero of its sign. Returns false
// (leaving `out` alone) only when the magnitude is too large for a double.
bool number_from_text(std::string_view text, Value& out);

}  // namespace orvex::json
