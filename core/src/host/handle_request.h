// The whole request handling of orvex-core as one in-process function.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "errors.h"

namespace orvex::host {

struct Reply {
  std::string line;  // the reply line, ending in a line feed
  int status = kExitOk;
};

// What becomes of the operation's result once the reply is written.
enum class Teardown {
  kFree,         // freed: the caller goes on
  kLeaveToExit,  // left to the process's end, which comes right after the reply
};

// Handles one request given as the raw bytes of standard input, which must
// stay unchanged until the call returns (the operation reads them in place and
// the reply may pass parts of them through; checked: ORVEX_DCHECK). Never fails: every Error, an
// internal bug noted on the way (note_internal_bug) and an exception of the
// standard library become a failure envelope, except std::bad_alloc, which
// ends the process through exit_out_of_memory(). With `stream`, a success
// reply is handed to it in pieces, in order, as it is written, and
// Reply::line stays empty; failure envelopes are returned in Reply::line
// either way. Once the first piece is handed over, the writing allocates no
// more memory.
Reply handle_request(std::string_view input, Teardown teardown,
                     const std::function<void(std::string_view)>* stream);
// The same, with the reply returned whole and everything freed.
Reply handle_request(std::string_view input);
// Returns the failure envelope line for `error`, with its exit status.
Reply failure_reply(const Error& error);

}  // namespace orvex::host
