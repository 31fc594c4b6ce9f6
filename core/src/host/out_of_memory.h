// Running out of memory anywhere ends the run with one failure line.
#pragma once

#include <string_view>

namespace orvex::host {

// The reply line for a request that needs more memory than the process may
// use: a constant, so that writing it needs no memory.
inline constexpr std::string_view kOutOfMemoryLine =
    "{\"ok\":false,\"error\":\"out of memory: the request needs more memory than orvex-core "
    "may use\"}\n";

// Writes kOutOfMemoryLine to standard output and ends the process at once,
// with exit status 2 (3 when the line cannot be written). Safe to call with
// the heap exhausted: it allocates nothing.
[[noreturn]] void exit_out_of_memory();

// Makes every failed allocation through operator new call exit_out_of_memory:
// wherever memory runs out (parsing, an operation, writing the reply), even in
// code that may not throw.
void exit_on_failed_allocation();

}  // namespace orvex::host
