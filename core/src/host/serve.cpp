/*
 * Runs one request for the process. Success pieces stream to `write`, a failure envelope goes
 * through the same guarded writer afterwards, and a failed write turns the status into
 * kExitReplyLost.
 */
#include "host/serve.h"

#include "errors.h"
#include "host/handle_request.h"

namespace orvex::host {

int serve(std::string_view input, const WriteFn& write) {
  bool written = true;
  const std::function<void(std::string_view)> stream = [&](std::string_view piece) {
    // After the first failed write, later pieces are dropped.
    if (written) written = write(piece);
  };
  Reply reply = handle_request(input, Teardown::kLeaveToExit, &stream);
  // The line is non-empty only for a failure envelope, since a streamed success leaves it empty.
  if (!reply.line.empty()) stream(reply.line);
  return written ? reply.status : kExitReplyLost;
}

}  // namespace orvex::host
