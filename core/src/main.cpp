// orvex-core: one JSON request on standard input, one reply line on standard output.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "host/handle_request.h"
#include "host/stdin_bytes.h"
#include "memory/huge_heap.h"

namespace {

// Heap address space prepared per request byte: the tree, the operation's own
// data and the reply together stay well below this.
constexpr size_t kHeapPerRequestByte = 16;

// Writes all of `text`, retrying short writes; after a failed write nothing more is tried.
void write_all(std::string_view text) {
  static bool failed = false;
  size_t done = 0;
  while (!failed && done < text.size()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failed = true;
    if (n > 0) done += static_cast<size_t>(n);
  }
}

}  // namespace

int main() {
  orvex::host::StdinBytes input;
  orvex::host::Reply reply;
  if (input.read()) {
    orvex::memory::prepare_heap(kHeapPerRequestByte * input.view().size());
    const std::function<void(std::string_view)> stream = write_all;
    reply = orvex::host::handle_request(
        input.view(), [&input] { input.release(); }, orvex::host::Teardown::kLeaveToExit, &stream);
  } else {
    reply = orvex::host::request_failure(std::string("stdin read failed: ") + std::strerror(errno));
  }
  write_all(reply.line);
  return reply.status;
}
