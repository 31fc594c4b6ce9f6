#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace orvex::clip {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

void logLine(std::string_view message) {
  std::string line = "[coreml-clip-native] ";
  line.append(message);
  line.push_back('\n');
  writeAll(STDERR_FILENO, line);
}

}  // namespace orvex::clip
