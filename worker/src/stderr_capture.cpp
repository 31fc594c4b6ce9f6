/*
 * Diverts file descriptor 2 into an anonymous in-memory file while a StderrCapture lives; finish()
 * puts the saved descriptor back and returns the caught text as non-blank lines. A negative
 * captureFile_ means no capture is active, whether setup failed or finish() already ran, so the
 * destructor's call does nothing after an explicit one.
 */
#include "stderr_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvex::clip {

StderrCapture::StderrCapture() {
  captureFile_ = ::memfd_create("orvex-stderr-capture", MFD_CLOEXEC);
  if (captureFile_ < 0) return;
  // Copies the real standard error to the lowest free descriptor of 3 or above, so it cannot take
  // the place of 0, 1 or 2.
  savedStderr_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  // If either step fails, both descriptors are closed and marked -1, so finish() returns nothing.
  if (savedStderr_ < 0 || ::dup2(captureFile_, STDERR_FILENO) < 0) {
    if (savedStderr_ >= 0) ::close(savedStderr_);
    ::close(captureFile_);
    savedStderr_ = captureFile_ = -1;
  }
}

StderrCapture::~StderrCapture() {
  finish();
}

std::vector<std::string> StderrCapture::finish() {
  std::vector<std::string> lines;
  if (captureFile_ < 0) return lines;
  ::dup2(savedStderr_, STDERR_FILENO);
  ::close(savedStderr_);

  // Usually nothing was written: read only what is there.
  struct stat info {};
  const bool sized = ::fstat(captureFile_, &info) == 0;
  // Reads at most kMaxCapturedBytes: 100 KiB written gives only the first 65536 bytes. Without a
  // size from fstat, the whole cap is tried.
  std::string text(sized ? std::min<size_t>(static_cast<size_t>(std::max<off_t>(info.st_size, 0)),
                                            kMaxCapturedBytes)
                         : kMaxCapturedBytes,
                   '\0');
  size_t filled = 0;
  while (filled < text.size()) {
    // pread reads at explicit offsets because the file offset, shared with descriptor 2, sits at
    // the end of what was written.
    const ssize_t got = ::pread(captureFile_, text.data() + filled, text.size() - filled,
                                static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  ::close(captureFile_);
  savedStderr_ = captureFile_ = -1;

  text.resize(filled);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A CR was already removed from the line, so a line of only spaces and tabs counts as blank
    // and is dropped.
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace orvex::clip
