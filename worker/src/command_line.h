// The worker's command line: no arguments to serve, --help or --version to ask about it.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace orvex::clip {

// What to write and the exit status when the worker is started with arguments.
struct ArgumentsAnswer {
  std::string out;  // for standard output
  std::string err;  // for standard error
  int status = 0;
};

// Returns nothing when `args` (the arguments after the program name) is empty: the worker
// then serves requests. Otherwise returns what to print without loading any model: the
// usage text for "--help" or "-h", the name and version for "--version" or "-V" (both
// status 0), and for
// anything else an error naming the argument on standard error (status 2). Never fails.
std::optional<ArgumentsAnswer> answerArguments(std::span<const char* const> args);

}  // namespace orvex::clip
