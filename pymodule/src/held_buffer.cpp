#include "held_buffer.h"

#include <cstring>

#include "base/dcheck.h"
#include "byte_runs.h"
#include "memory_hints.h"
#include "payload_type.h"

namespace py = pybind11;

namespace orvex::vlmodel {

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

void HeldBuffer::copy_runs(std::size_t offset, std::size_t length, std::size_t stride,
                           std::size_t count, void* target) const {
  const std::size_t total = checked_total({offset, length, stride, count}, size());
  if (total == 0) return;
  auto* out = static_cast<std::uint8_t*>(target);
  const auto copy_all = [&] {
    for (std::size_t i = 0; i < count; ++i) {
      std::memcpy(out + i * length, data() + offset + i * stride, length);
    }
  };
  if (total < kHintedCopyFrom) {
    read(copy_all);
    return;
  }
  ORVEX_DCHECK(PyGILState_Check() == 1);
  // The export keeps the bytes mapped and nothing here touches a Python object, so other
  // threads may run while the pages come in.
  py::gil_scoped_release release;
  // Before the first write, or the destination is faulted in 4 KiB at a time.
  advise_huge_pages(target, total);
  prefault(target, total, /*writable=*/true);
  const bool contiguous = count == 1 || stride == length;
  if (contiguous && file_ != nullptr) {
    // Reading the file straight into the destination spares a page fault per 4 KiB of the
    // mapping, which would cost more than the copy; the mapping serves every other read.
    // A payload exports its whole mapping: offsets in the buffer are offsets in the file.
    ORVEX_DCHECK(data() == file_->data());
    file_->read_at(offset, total, target);
    return;
  }
  // Mapping the pages in one call is cheaper than a fault per page; the source is hinted only
  // when contiguous, as the gaps between runs must not be read.
  if (contiguous) prefault(data() + offset, total, /*writable=*/false);
  read(copy_all);
}

py::bytes HeldBuffer::copy_bytes(std::size_t offset, std::size_t length) const {
  // The bytes object is made first, so the guarded read is a plain copy into memory it owns.
  auto bytes = py::reinterpret_steal<py::bytes>(
      PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(length)));
  if (!bytes) throw py::error_already_set();
  copy(offset, length, PyBytes_AS_STRING(bytes.ptr()));
  return bytes;
}

}  // namespace orvex::vlmodel
