// ORVEX_DCHECK(condition): a precondition the code relies on, checked in the
// sanitizer and fuzzing builds (ORVEX_CHECKS) and compiled out of releases,
// where a request must not pay for re-proving what the types already promise.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace orvex::base {

// Reports a failed check on standard error and aborts: a broken precondition
// is a bug, and the fuzzer and the sanitizer runs must stop on it.
[[noreturn]] inline void dcheck_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace orvex::base

#if defined(ORVEX_CHECKS)
#define ORVEX_DCHECK(condition)                                                     \
  do {                                                                              \
    if (!(condition)) ::orvex::base::dcheck_failed(#condition, __FILE__, __LINE__); \
  } while (false)
#else
// The condition stays compiled (so it cannot rot) but is never evaluated.
#define ORVEX_DCHECK(condition) \
  do {                          \
    if (false && (condition)) { \
    }                           \
  } while (false)
#endif
