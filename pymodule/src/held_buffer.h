// The one way this module reads a buffer it was handed: the buffer stays exported (so a payload
// cannot be unmapped) while it is read, and reads of a payload's mapping are guarded against the
// file changing under it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "mapped_file.h"

namespace orvex::vlmodel {

// A read-only buffer export of a Python object, released when this leaves scope, so the
// bytes cannot be unmapped while C++ reads them.
class HeldBuffer {
 public:
  // Acquires a contiguous buffer of `object`; throws error_already_set when it has none
  // (or, for a closed payload, the ValueError it raises).
  explicit HeldBuffer(const pybind11::handle& object);
  ~HeldBuffer() { PyBuffer_Release(&view_); }
  HeldBuffer(const HeldBuffer&) = delete;
  HeldBuffer& operator=(const HeldBuffer&) = delete;

  // Returns the first byte; never fails.
  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(view_.buf); }
  // Returns the byte count; never fails.
  std::size_t size() const { return static_cast<std::size_t>(view_.len); }

  // Returns what `read()` returns, `read` reading these bytes by any means (other libraries
  // included). For a payload's mapping, throws Error (OSError naming the file) instead when
  // the file changed under it, as MappedFile::read does; other buffers are read unguarded.
  template <typename Read>
  auto read(Read&& read) const {
    if (file_ != nullptr) return file_->read(std::forward<Read>(read));
    return std::forward<Read>(read)();
  }
  // Copies [offset, offset + length), which must lie inside the buffer (checked_total enforces
  // it), into `target`; throws as read() does. A large copy runs without the GIL, so other
  // Python threads go on meanwhile; the caller must hold the GIL (checked in checked builds),
  // and no other thread may use `target` until this returns. A large contiguous range of a
  // payload is read from its file with pread rather than through the mapping, into memory
  // marked for huge pages first (see memory_hints.h); the bytes are the same.
  void copy(std::size_t offset, std::size_t length, void* target) const {
    copy_runs(offset, length, length, 1, target);
  }
  // Copies `count` runs of `length` bytes into `target`, one after another; run i starts at
  // offset + i * stride, and every run must lie inside the buffer (as copy()). Nothing between the
  // runs is read. Throws and releases the GIL as copy() does.
  void copy_runs(std::size_t offset, std::size_t length, std::size_t stride, std::size_t count,
                 void* target) const;
  // Returns a new bytes object holding [offset, offset + length), which must lie inside the
  // buffer (as copy()); throws as read() does, or error_already_set when Python has no memory for
  // it.
  pybind11::bytes copy_bytes(std::size_t offset, std::size_t length) const;
  // Lets the kernel drop the resident pages of [offset, offset + length) when the buffer is a
  // payload's mapping, so that bytes already copied stop counting as resident; later reads
  // fault them in again from the file. Does nothing for other buffers; never fails.
  void drop_pages(std::size_t offset, std::size_t length) const {
    if (file_ != nullptr) file_->drop_pages(offset, length);
  }

 private:
  Py_buffer view_{};
  const MappedFile* file_ = nullptr;  // set when the buffer is a payload's mapping
};

}  // namespace orvex::vlmodel
