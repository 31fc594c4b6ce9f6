// orvex-core: one JSON request on standard input, one reply line on standard output.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/handle_request.h"

namespace {

// Reads all of standard input; false when reading fails.
bool read_all(std::string& out) {
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    out.append(buf, static_cast<size_t>(n));
  }
}

// Writes the whole line, retrying short writes.
void write_all(const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

int main() {
  std::string input;
  orvex::host::Reply reply =
      read_all(input)
          ? orvex::host::handle_request(input)
          : orvex::host::request_failure(std::string("stdin read failed: ") + std::strerror(errno));
  write_all(reply.line);
  return reply.status;
}
