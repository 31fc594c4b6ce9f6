// orvex-core's command line: no arguments for a request, or --help [OP], or --version.
#pragma once

#include <optional>
#include <span>

#include "host/handle_request.h"

namespace orvex::host {

// Returns nothing when `args` (the arguments after the program name) is empty:
// the request is then read from standard input. Otherwise returns what to write
// to standard output and the exit status: the usage text for "--help", the
// field reference of one operation for "--help OP", the name and version for
// "--version" (all status 0), and for anything else a failure envelope naming
// the argument (status 2).
std::optional<Reply> answer_arguments(std::span<const char* const> args);

}  // namespace orvex::host
