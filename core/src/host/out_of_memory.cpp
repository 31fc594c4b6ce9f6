#include "host/out_of_memory.h"

#include <unistd.h>

#include <new>

#include "base/write_all.h"
#include "errors.h"

namespace orvex::host {

void exit_out_of_memory() {
  if (!base::write_all(STDOUT_FILENO, kOutOfMemoryLine)) ::_exit(kExitReplyLost);
  // No unwinding: freeing the trees piece by piece is time spent for nothing.
  ::_exit(kExitRequestFailure);
}

void exit_on_failed_allocation() {
  std::set_new_handler([] { exit_out_of_memory(); });
}

}  // namespace orvex::host
