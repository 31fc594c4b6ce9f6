#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

namespace vlmodel {

// A read-only buffer export of a Python object, released when this leaves scope, so the
// bytes cannot be unmapped while C++ reads them.
class HeldBuffer {
 public:
  // Acquires a contiguous buffer of `object`; throws error_already_set when it has none
  // (or, for a closed payload, the ValueError it raises).
  explicit HeldBuffer(const pybind11::handle& object) {
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) {
      throw pybind11::error_already_set();
    }
  }
  ~HeldBuffer() { PyBuffer_Release(&view_); }
  HeldBuffer(const HeldBuffer&) = delete;
  HeldBuffer& operator=(const HeldBuffer&) = delete;

  // Returns the first byte; never fails.
  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(view_.buf); }
  // Returns the byte count; never fails.
  std::size_t size() const { return static_cast<std::size_t>(view_.len); }

 private:
  Py_buffer view_{};
};

}  // namespace vlmodel
