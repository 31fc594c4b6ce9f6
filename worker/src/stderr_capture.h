// Catches what libraries print straight to standard error (libpng's "libpng error: …"
// for a damaged file), so the worker's standard error keeps only prefixed log lines.
#pragma once

#include <string>
#include <vector>

namespace orvex::clip {

// Redirects file descriptor 2 into a private in-memory file from construction until
// finish() or destruction. When the redirection cannot be set up, nothing is caught
// and standard error stays as it was. Single-threaded use only: the descriptor is
// process-wide.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Restores standard error and returns the non-blank lines written meanwhile
  // (at most kMaxCapturedBytes of them). A second call returns nothing. Never fails.
  std::vector<std::string> finish();

  static constexpr size_t kMaxCapturedBytes = 64 * 1024;

 private:
  int savedStderr_ = -1;
  int captureFile_ = -1;
};

}  // namespace orvex::clip
