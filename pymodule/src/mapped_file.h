// A checkpoint file mapped read-only into memory, whose every read either sees the file's bytes
// or fails with an error naming the file, also when the file shrinks while it is mapped.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "mapping_faults.h"

namespace orvex::vlmodel {

// A whole file mapped read-only into memory; the mapping ends with the object. The mapping is
// private, but pages not yet read show the file as it is when they are read: a file rewritten
// in place gives later reads its new bytes.
class MappedFile {
 public:
  // Maps the regular file at `path` (bytes as the file system takes them); throws Error (OSError)
  // when it cannot be opened, is not a regular file, or cannot be mapped. An empty file gives an
  // empty mapping.
  explicit MappedFile(std::string path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Returns the path the file was opened with; never fails.
  const std::string& path() const { return path_; }
  // Returns the first byte of the mapping (nullptr for an empty file); never fails.
  const std::uint8_t* data() const { return data_; }
  // Returns the length of the mapping in bytes; never fails.
  std::size_t size() const { return size_; }

  // Returns what `read()` returns. `read` may read any bytes of the mapping, also through other
  // libraries. Throws Error (OSError naming the file) instead when the file has shrunk below the
  // mapping or a page of it could not be read, before or during `read`: the bytes it read then
  // are not the file's. After that the mapping stays lost and every read throws at once.
  // Errors of `read` pass unchanged.
  template <typename Read>
  std::invoke_result_t<Read> read(Read&& read) const {
    require_intact(/*check_size=*/false);
    MappingFaultScope scope(data_, size_, lost_);
    if constexpr (std::is_void_v<std::invoke_result_t<Read>>) {
      std::forward<Read>(read)();
      require_intact(/*check_size=*/true);
    } else {
      auto result = std::forward<Read>(read)();
      require_intact(/*check_size=*/true);
      return result;
    }
  }
  // Copies [offset, offset + length) of the mapping into `target`; the range must lie inside
  // the mapping (checked in checked builds). Throws as read() does.
  void copy(std::size_t offset, std::size_t length, void* target) const;
  // Reads [offset, offset + length) of the file into `target` with pread on the descriptor the
  // mapping was made from, without touching the mapping: no page faults on the file side. The
  // range must lie inside the mapping (checked in checked builds). Throws Error (OSError) as
  // read() does when the mapping was lost, and when the file ends before the range does or
  // cannot be read, which marks the mapping lost as a fault on it would.
  void read_at(std::size_t offset, std::size_t length, void* target) const;

  // Returns the pages that hold [offset, offset + length) to the kernel so they stop counting
  // as resident; later reads fault them in again from the file. Never fails.
  void drop_pages(std::size_t offset, std::size_t length) const;

 private:
  // Throws Error (OSError) when the mapping was lost, or, with `check_size`, when the file is
  // now shorter than the mapping (which marks it lost).
  void require_intact(bool check_size) const;

  std::string path_;
  int fd_ = -1;  // kept open to see the file's size after each read
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  mutable std::atomic<bool> lost_{false};
};

}  // namespace orvex::vlmodel
