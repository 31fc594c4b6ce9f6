// Library error messages made fit for one log or reply line.
#pragma once

#include <string>
#include <string_view>

namespace orvex::clip {

// Returns a library's error message as one line of plain text: each line trimmed and
// stripped of a leading "> " quote mark, blank lines dropped, the rest joined by a space,
// no line feed anywhere. Never fails.
std::string cleanErrorText(std::string_view message);

}  // namespace orvex::clip
