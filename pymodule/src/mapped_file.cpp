#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/dcheck.h"
#include "error.h"

namespace orvex::vlmodel {

namespace {

constexpr const char* kLostText = "checkpoint file was truncated or could not be read while mapped";

// Closes the descriptor when the constructor leaves early.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

MappedFile::MappedFile(std::string path) : path_(std::move(path)) {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error::os(errno, path_);
  FdCloser closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw Error::os(errno, path_);
  if (S_ISDIR(info.st_mode)) throw Error::os(EISDIR, path_);
  if (!S_ISREG(info.st_mode)) throw Error::os(EINVAL, path_);
  size_ = static_cast<std::size_t>(info.st_size);
  if (size_ > 0) {
    void* address = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) throw Error::os(errno, path_);
    data_ = static_cast<const std::uint8_t*>(address);
  }
  // Make the guard ready before the first read can fault.
  install_mapping_fault_handler();
  fd_ = fd;
  closer.fd = -1;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  ::close(fd_);
}

void MappedFile::require_intact(bool check_size) const {
  if (size_ == 0) return;
  // Pages past the new end fault, but the rest of the page that holds it reads as zeros without
  // a fault: only the file's size tells that read apart. Before a read the flag is enough; a
  // file that shrank then faults, and the handler marks the mapping lost.
  struct stat info {};
  if (check_size && !lost_.load() && ::fstat(fd_, &info) == 0 &&
      static_cast<std::size_t>(info.st_size) < size_) {
    lost_.store(true);
  }
  if (lost_.load()) throw Error::os(EIO, path_, kLostText);
}

void MappedFile::copy(std::size_t offset, std::size_t length, void* target) const {
  ORVEX_DCHECK(offset <= size_ && length <= size_ - offset);
  if (length == 0) return;
  read([&] { std::memcpy(target, data_ + offset, length); });
}

void MappedFile::read_at(std::size_t offset, std::size_t length, void* target) const {
  ORVEX_DCHECK(offset <= size_ && length <= size_ - offset);
  require_intact(/*check_size=*/false);
  auto* out = static_cast<std::uint8_t*>(target);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // A file cut short reads short; both are what a fault on the mapping would have been.
    if (got <= 0) {
      lost_.store(true);
      throw Error::os(EIO, path_, kLostText);
    }
    done += static_cast<std::size_t>(got);
  }
}

void MappedFile::drop_pages(std::size_t offset, std::size_t length) const {
  if (data_ == nullptr || length == 0 || offset >= size_) return;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::size_t first = offset / page * page;
  std::size_t last = offset + length < size_ ? offset + length : size_;
  // The mapping is private and never written, so a dropped page is read again from the file
  // when next touched: the same bytes only while the file is unchanged.
  ::madvise(const_cast<std::uint8_t*>(data_) + first, last - first, MADV_DONTNEED);
}

}  // namespace orvex::vlmodel
