// The one entry point of an orvex-core run, shared by the program and its fuzzer.
#pragma once

#include <functional>
#include <string_view>

namespace orvex::host {

// Writes one piece of the reply; returns false when the piece could not be written.
using WriteFn = std::function<bool(std::string_view)>;

// Handles the request in `input` as the process does: a success reply goes to
// `write` in pieces as it is produced, and the result is left to the
// process's end. After a failed write nothing more is written. Returns the
// exit status: the reply's, or kExitReplyLost when the reply could not be
// written whole.
int serve(std::string_view input, const WriteFn& write);

}  // namespace orvex::host
