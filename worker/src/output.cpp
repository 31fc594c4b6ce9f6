#include "output.h"

#include <unistd.h>

#include <string>

#include "base/write_all.h"

namespace orvex::clip {

void logLine(std::string_view message) {
  std::string line = "[coreml-clip-native] ";
  line.append(message);
  line.push_back('\n');
  // A closed standard error loses the line; the worker goes on.
  (void)base::write_all(STDERR_FILENO, line);
}

}  // namespace orvex::clip
