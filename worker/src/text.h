// Unicode-aware white-space trimming of UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace orvex::clip {

// Returns `s` without leading and trailing white space and line ends (tab, line
// feed, vertical tab, form feed, carriage return, next line and the space
// separators). Bytes that are not valid UTF-8 are never trimmed. Never fails.
std::string_view trimWhitespace(std::string_view s);

}  // namespace orvex::clip
