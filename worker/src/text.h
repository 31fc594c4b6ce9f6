// Small text helpers: library error messages made fit for one log or reply line, and the
// case folding of setting values.
#pragma once

#include <string>
#include <string_view>

namespace orvex::clip {

// Returns a library's error message as one line of plain text: each line trimmed and
// stripped of a leading "> " quote mark, blank lines dropped, the rest joined by a space,
// no line feed anywhere. Never fails.
std::string cleanErrorText(std::string_view message);

// Returns `text` with the ASCII capitals A-Z made small; other bytes as they are. Never
// fails.
std::string asciiLower(std::string_view text);

}  // namespace orvex::clip
