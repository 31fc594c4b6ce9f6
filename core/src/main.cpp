// orvex-core: one JSON request on standard input, one reply line on standard output.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <span>
#include <string_view>

#include "base/write_all.h"
#include "host/command_line.h"
#include "host/handle_request.h"
#include "host/out_of_memory.h"
#include "host/serve.h"
#include "host/stdin_bytes.h"
#include "memory/huge_heap.h"

namespace {

// Heap address space prepared per request byte: the operation's own data and
// the reply together stay well below this.
constexpr size_t kHeapPerRequestByte = 16;

// Writes all of `text` to standard output; false when a write fails.
bool write_out(std::string_view text) {
  return orvex::base::write_all(STDOUT_FILENO, text);
}

// Writes a whole reply line; returns its exit status, or kExitReplyLost when it could not be
// written.
int write_reply(const orvex::host::Reply& reply) {
  return write_out(reply.line) ? reply.status : orvex::kExitReplyLost;
}

int run() {
  orvex::host::StdinBytes input;
  if (!input.read()) {
    return write_reply(orvex::host::failure_reply(orvex::Error::stdin_read(std::strerror(errno))));
  }
  orvex::memory::prepare_heap(kHeapPerRequestByte * input.view().size());
  return orvex::host::serve(input.view(), write_out);
}

}  // namespace

int main(int argc, char** argv) {
  orvex::host::exit_on_failed_allocation();
  // A reader that went away is a failed write like any other (exit status 3),
  // not a death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  const std::span<const char* const> args(argv + 1, argc > 0 ? argc - 1 : 0);
  if (auto answer = orvex::host::answer_arguments(args)) return write_reply(*answer);
  return run();
}
