#include "host/out_of_memory.h"

#include <unistd.h>

#include <cerrno>
#include <new>

#include "host/failure.h"

namespace orvex::host {

void exit_out_of_memory() {
  const char* data = kOutOfMemoryLine.data();
  size_t left = kOutOfMemoryLine.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(kExitReplyLost);
    data += n;
    left -= static_cast<size_t>(n);
  }
  // No unwinding: freeing the trees piece by piece is time spent for nothing.
  ::_exit(kExitRequestFailure);
}

void exit_on_failed_allocation() {
  std::set_new_handler([] { exit_out_of_memory(); });
}

}  // namespace orvex::host
