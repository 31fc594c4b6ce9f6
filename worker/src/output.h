// Unbuffered output: reply lines on standard output, log lines on standard error.
#pragma once

#include <string_view>

namespace orvex::clip {

// Writes `bytes` to the file descriptor in as few writes as the system allows
// (one, normally). Returns false when the descriptor refuses them.
bool writeAll(int fd, std::string_view bytes);

// Writes "[coreml-clip-native] " + message + line feed to standard error in one write.
// Never fails (a closed standard error loses the line).
void logLine(std::string_view message);

}  // namespace orvex::clip
