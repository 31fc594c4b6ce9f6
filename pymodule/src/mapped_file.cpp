#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vlmodel {

namespace {

// Closes the descriptor when the constructor leaves, mapped or not.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

MappedFile::MappedFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw OsError{errno, path};
  FdCloser closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw OsError{errno, path};
  if (S_ISDIR(info.st_mode)) throw OsError{EISDIR, path};
  if (!S_ISREG(info.st_mode)) throw OsError{EINVAL, path};
  size_ = static_cast<std::size_t>(info.st_size);
  if (size_ == 0) return;
  void* address = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
  if (address == MAP_FAILED) throw OsError{errno, path};
  data_ = static_cast<const std::uint8_t*>(address);
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

void MappedFile::drop_pages(std::size_t offset, std::size_t length) const {
  if (data_ == nullptr || length == 0 || offset >= size_) return;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::size_t first = offset / page * page;
  std::size_t last = offset + length < size_ ? offset + length : size_;
  // The mapping is private and never written, so dropped pages read back unchanged.
  ::madvise(const_cast<std::uint8_t*>(data_) + first, last - first, MADV_DONTNEED);
}

}  // namespace vlmodel
