// orvex-core: one JSON request on standard input, one reply line on standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/handle_request.h"

namespace {

constexpr size_t kBlock = size_t{1} << 20;

// Reads until `buf` is full or input ends; false when reading fails.
bool fill(std::string& buf, size_t& used, bool& eof) {
  while (used < buf.size()) {
    ssize_t n = ::read(STDIN_FILENO, buf.data() + used, buf.size() - used);
    if (n == 0) {
      eof = true;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    used += static_cast<size_t>(n);
  }
  return true;
}

// Reads all of standard input; false when reading fails. A regular file is
// read into one buffer of its size (plus one byte to see the end); a pipe into
// 1 MiB blocks joined once, so a large request is never held more than twice.
bool read_all(std::string& out) {
  size_t size = kBlock;
  struct stat st;
  if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    size = static_cast<size_t>(st.st_size) + 1;
  }
  std::vector<std::string> blocks;
  size_t total = 0;
  bool eof = false;
  while (!eof) {
    std::string block(size, '\0');
    size_t used = 0;
    if (!fill(block, used, eof)) return false;
    block.resize(used);
    total += used;
    blocks.push_back(std::move(block));
    size = kBlock;
  }
  if (blocks.size() == 1) {
    out = std::move(blocks.front());
    return true;
  }
  out.reserve(total);
  for (std::string& b : blocks) {
    out += b;
    std::string().swap(b);
  }
  return true;
}

// Writes the whole line, retrying short writes.
void write_all(const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

int main() {
  std::string input;
  orvex::host::Reply reply =
      read_all(input)
          ? orvex::host::handle_request(std::move(input))
          : orvex::host::request_failure(std::string("stdin read failed: ") + std::strerror(errno));
  write_all(reply.line);
  return reply.status;
}
