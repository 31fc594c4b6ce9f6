#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vlmodel {

// A whole file mapped read-only into memory; the mapping ends with the object.
class MappedFile {
 public:
  // Maps the regular file at `path`; throws OsError when it cannot be opened, is not a
  // regular file, or cannot be mapped. An empty file gives an empty mapping.
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Returns the first byte of the mapping (nullptr for an empty file); never fails.
  const std::uint8_t* data() const { return data_; }
  // Returns the length of the mapping in bytes; never fails.
  std::size_t size() const { return size_; }
  // Returns the pages that hold [offset, offset + length) to the kernel so they stop counting
  // as resident; later reads fault them in again from the file. Never fails.
  void drop_pages(std::size_t offset, std::size_t length) const;

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// An operating-system error on a file, carrying errno so Python can raise the matching OSError.
struct OsError {
  int error_number;
  std::string path;
};

}  // namespace vlmodel
