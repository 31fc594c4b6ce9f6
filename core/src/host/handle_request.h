// The whole request handling of orvex-core as one in-process function.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/failure.h"

namespace orvex::host {

struct Reply {
  std::string line;  // the reply line, ending in a line feed
  int status = kExitOk;
};

// What becomes of the request and result trees once the reply is written.
enum class Teardown {
  kFree,         // freed: the caller goes on
  kLeaveToExit,  // left to the process's end, which comes right after the reply
};

// Handles one request given as the raw bytes of standard input; never fails.
// Calls `release` as soon as the bytes are parsed, so that they need not stay
// alongside the tree while the operation runs. With `stream`, a success reply
// is handed to it in pieces, in order, as it is written, and Reply::line stays
// empty; failure envelopes are returned in Reply::line either way. Once the
// first piece is handed over, the writing allocates no more memory.
Reply handle_request(std::string_view input, const std::function<void()>& release,
                     Teardown teardown, const std::function<void(std::string_view)>* stream);
// The same for bytes held in a string, which is emptied once they are parsed.
Reply handle_request(std::string input);
// Returns the failure envelope line for `failure`, with its exit status.
Reply failure_reply(const Failure& failure);

}  // namespace orvex::host
