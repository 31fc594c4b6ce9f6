#include "host/stdin_bytes.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvex::host {
namespace {

constexpr size_t kFirstChunk = size_t{1} << 20;
constexpr size_t kHugePage = size_t{2} << 20;

void* map_anonymous(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

bool StdinBytes::read() {
  release();
  return map_file() || read_stream();
}

// Maps a regular file from the current offset to its end; false when stdin is
// no regular file or cannot be mapped (then it is read as a stream).
bool StdinBytes::map_file() {
  struct stat st;
  if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const off_t offset = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
  if (offset < 0 || offset >= st.st_size) return false;
  const off_t page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
  const off_t start = offset - offset % page;
  const size_t length = static_cast<size_t>(st.st_size - start);
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, STDIN_FILENO, start);
  if (p == MAP_FAILED) return false;
  mapping_ = p;
  mapped_ = length;
  data_ = static_cast<char*>(p) + (offset - start);
  size_ = static_cast<size_t>(st.st_size - offset);
  return true;
}

// Reads to end of input into an anonymous mapping that doubles when full.
bool StdinBytes::read_stream() {
  size_t capacity = kFirstChunk;
  char* buf = static_cast<char*>(map_anonymous(capacity));
  if (buf == nullptr) return false;
  size_t used = 0;
  while (true) {
    if (used == capacity) {
      void* grown = ::mremap(buf, capacity, capacity * 2, MREMAP_MAYMOVE);
      if (grown == MAP_FAILED) {
        const int saved = errno;
        ::munmap(buf, capacity);
        errno = saved;
        return false;
      }
      buf = static_cast<char*>(grown);
      capacity *= 2;
      // Large requests fill the buffer faster with huge pages.
      if (capacity >= 2 * kHugePage) ::madvise(buf, capacity, MADV_HUGEPAGE);
    }
    ssize_t n = ::read(STDIN_FILENO, buf + used, capacity - used);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      ::munmap(buf, capacity);
      errno = saved;
      return false;
    }
    used += static_cast<size_t>(n);
  }
  mapping_ = buf;
  mapped_ = capacity;
  data_ = buf;
  size_ = used;
  return true;
}

void StdinBytes::release() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapped_);
  mapping_ = nullptr;
  mapped_ = 0;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace orvex::host
