// Log lines on standard error, each written whole.
#pragma once

#include <string_view>

namespace orvex::clip {

// Writes "[coreml-clip-native] " + message + line feed to standard error in one write.
// Never fails (a closed standard error loses the line).
void logLine(std::string_view message);

}  // namespace orvex::clip
