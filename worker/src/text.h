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

namespace orvex::clip {

// Returns a library's error message as one line of plain text: each line trimmed and
// stripped of a leading "> " quote mark, blank lines dropped, the rest joined by a space,
// no line feed anywhere. Never fails.
std::string cleanErrorText(std::string_view message);

}  // namespace orvex::clip
