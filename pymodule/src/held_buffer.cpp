#include "held_buffer.h"

#include <cstring>

#include "payload_type.h"

namespace py = pybind11;

namespace vlmodel {

HeldBuffer::HeldBuffer(const py::handle& object) {
  if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) {
    throw py::error_already_set();
  }
  // An empty payload has no mapping; its buffer is a placeholder byte.
  if (const Payload* payload = payload_of(object)) {
    const MappedFile* file = payload->mapped_file();
    if (file != nullptr && file->data() != nullptr) file_ = file;
  }
}

void HeldBuffer::copy(std::size_t offset, std::size_t length, void* target) const {
  if (length == 0) return;
  read([&] { std::memcpy(target, data() + offset, length); });
}

py::bytes HeldBuffer::copy_bytes(std::size_t offset, std::size_t length) const {
  // The bytes object is made first, so the guarded read is a plain copy into memory it owns.
  auto bytes = py::reinterpret_steal<py::bytes>(
      PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(length)));
  if (!bytes) throw py::error_already_set();
  copy(offset, length, PyBytes_AS_STRING(bytes.ptr()));
  return bytes;
}

}  // namespace vlmodel
