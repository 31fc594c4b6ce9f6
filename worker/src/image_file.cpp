/*
 * Reads a whole file into the caller's byte vector, refusing anything but a regular file and
 * anything over a byte limit. A scoped descriptor closes the file on every return. The same
 * descriptor is checked with fstat and then read, so the checks apply to the bytes read.
 */
#include "image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "worker_error.h"

namespace orvex::clip {
namespace {

// Closes the descriptor once, on destruction; a failed open's -1 is not closed. Copying is deleted
// so no second close can happen.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

WorkerError cannotOpen(const std::string& path, const std::string& reason) {
  return WorkerError::platform("cannot open image " + path + ": " + reason);
}

WorkerError tooLarge(const std::string& path, uint64_t maxBytes) {
  return WorkerError::platform("cannot read image " + path + ": the file is larger than " +
                               std::to_string(maxBytes) + " bytes");
}

}  // namespace

Status readImageFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes) {
  // A name with a NUL byte names no file; cut at the NUL it would name another one.
  if (path.find('\0') != std::string::npos) return cannotOpen(path, std::strerror(EINVAL));
  // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; the type check follows.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return cannotOpen(path, std::strerror(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return cannotOpen(path, std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return cannotOpen(path, std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode)) return cannotOpen(path, "not a regular file");
  const uint64_t declared = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
  if (declared > maxBytes) return tooLarge(path, maxBytes);

  // The size is only a first guess: the file may grow or shrink while it is read.
  bytes.resize(static_cast<size_t>(declared) + 1);
  size_t filled = 0;
  // The extra byte shows growth: when the buffer fills it doubles up to maxBytes + 1. With 100
  // declared and a limit of 150, it grows from 101 to 151, and filling 151 fails.
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > maxBytes) return tooLarge(path, maxBytes);
      bytes.resize(static_cast<size_t>(std::min<uint64_t>(maxBytes + 1, bytes.size() * 2)));
    }
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return WorkerError::platform("cannot read image " + path + ": " + std::strerror(errno));
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  if (filled > maxBytes) return tooLarge(path, maxBytes);
  bytes.resize(filled);
  return {};
}

}  // namespace orvex::clip
