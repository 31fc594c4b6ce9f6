/*
 * Exposes a read-only mapped checkpoint file to Python as the final `_Payload` type. open_payload
 * resolves a path, maps the file, raises an audit event and wraps the Payload in a Python object.
 * The type's buffer slots hand out read-only views of the mapping and count them through
 * add_export and release_export, which lets close() wait while views remain. Indexing and slicing
 * read bytes through HeldBuffer or Payload::read, and the __getitem__ docstring promises OSError,
 * not a crash, for a file cut short while mapped. PayloadScope ties one opened payload to a C++
 * scope and closes it when the scope ends.
 */
#include "payload_type.h"

#include <cstring>
#include <memory>
#include <string>

#include "bundle_path.h"
#include "context_manager.h"
#include "error.h"
#include "held_buffer.h"
#include "python_text.h"
#include "signatures.h"

namespace py = pybind11;

namespace orvex::vlmodel {

namespace {

// The buffer protocol wants a non-null address even for zero bytes.
const std::uint8_t kNoBytes[1] = {0};

// Fills one read-only view over the whole mapping. On failure the buffer protocol needs view->obj
// cleared and an exception set. The export is counted only after PyBuffer_FillInfo succeeds, so a
// failed fill leaves nothing for releasebuffer to undo.
extern "C" int payload_getbuffer(PyObject* object, Py_buffer* view, int flags) {
  Payload* payload = payload_of(object);
  if (payload == nullptr || payload->closed()) {
    view->obj = nullptr;
    PyErr_SetString(PyExc_ValueError, kClosedPayloadText);
    return -1;
  }
  const std::uint8_t* data = payload->data();
  // A mapping may report a null data pointer; kNoBytes then gives the view a real address, with a
  // length of 0.
  void* address = const_cast<std::uint8_t*>(data != nullptr ? data : kNoBytes);
  if (PyBuffer_FillInfo(view, object, address, static_cast<Py_ssize_t>(payload->size()),
                        /*readonly=*/1, flags) != 0) {
    return -1;
  }
  payload->add_export();
  return 0;
}

// Runs once for each view released and balances the add_export made in payload_getbuffer.
extern "C" void payload_releasebuffer(PyObject* object, Py_buffer* /*view*/) {
  if (Payload* payload = payload_of(object)) payload->release_export();
}

// Slices are normalized by slice.compute against the byte count. For example, [1:7:2] over 10
// bytes gives start 1, step 2 and count 3, which are bytes 1, 3 and 5. An int key counts from the
// end when negative, so -1 over 10 bytes reads byte 9.
py::object item(const py::object& self, const py::object& key) {
  const Payload& payload = *payload_of(self);
  const auto size = static_cast<Py_ssize_t>(payload.size());
  if (py::isinstance<py::slice>(key)) {
    Py_ssize_t start = 0, stop = 0, step = 0, count = 0;
    if (!py::reinterpret_borrow<py::slice>(key).compute(size, &start, &stop, &step, &count)) {
      throw py::error_already_set();
    }
    HeldBuffer bytes(self);
    // A step of 1 is one contiguous copy; any other step, including a negative one, gathers byte
    // by byte below.
    if (step == 1)
      return bytes.copy_bytes(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
    // The bytes object is made first, so the guarded read only fills memory it owns.
    auto picked = py::reinterpret_steal<py::bytes>(PyBytes_FromStringAndSize(nullptr, count));
    if (!picked) throw py::error_already_set();
    char* target = PyBytes_AS_STRING(picked.ptr());
    const std::uint8_t* data = bytes.data();
    bytes.read([&] {
      // compute keeps every start + i * step inside [0, size), so the gather stays within the
      // mapping.
      for (Py_ssize_t i = 0; i < count; ++i) target[i] = static_cast<char>(data[start + i * step]);
    });
    return picked;
  }
  // A key without __index__ raises TypeError. A key that overflows Py_ssize_t becomes an
  // IndexError, because PyExc_IndexError is passed here.
  Py_ssize_t index = PyNumber_AsSsize_t(key.ptr(), PyExc_IndexError);
  if (index == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (index < 0) index += size;
  // The bound is tested after wrapping, so -size reads byte 0 and -size - 1 fails.
  if (index < 0 || index >= size) throw Error::index("payload index out of range");
  const std::uint8_t* data = payload.data();
  return py::int_(payload.read([&] { return data[index]; }));
}

}  // namespace

Payload* payload_of(const py::handle& object) {
  // The type is tested before casting, so a foreign object yields nullptr without an attempted
  // cast.
  if (!py::isinstance<Payload>(object)) return nullptr;
  try {
    return py::cast<Payload*>(object);
  } catch (const py::cast_error&) {
    return nullptr;
  }
}

void register_payload_type(py::module_& module) {
  // custom_type_setup installs C buffer slots, which pybind11 classes lack. tp_as_buffer must
  // point at the type's own as_buffer, or Python never sees those slots.
  py::class_<Payload> cls(module, "_Payload", py::is_final(),
                          py::custom_type_setup([](PyHeapTypeObject* heap_type) {
                            heap_type->as_buffer.bf_getbuffer = payload_getbuffer;
                            heap_type->as_buffer.bf_releasebuffer = payload_releasebuffer;
                            heap_type->ht_type.tp_as_buffer = &heap_type->as_buffer;
                          }),
                          "A checkpoint file mapped read-only: a buffer (memoryview, "
                          "numpy.frombuffer) with its source file name, open until close().");
  cls.def_property_readonly("name", &Payload::name, "The source file name, as a str.");
  cls.def_property_readonly("closed", &Payload::closed, "Whether close() was called.");
  def_method(cls, "__len__", &Payload::size,
             "Returns the byte count. Raises ValueError once closed.");
  def_method(cls, "__getitem__", &item,
             "Returns one byte as an int, or a slice of bytes as a new bytes object. Raises "
             "IndexError out of range, ValueError once closed, OSError when the file was cut "
             "short while mapped.",
             py::arg("key"));
  def_method(cls, "close", &Payload::close,
             "Releases the mapping (at once, or when the last view of it is released); a second "
             "call does nothing.");
  def_context_manager(cls, "payload");
  def_method(
      cls, "__repr__",
      [](const Payload& self) {
        // __len__ raises once the payload is closed, so the size is shown only while it is open.
        std::string state = self.closed() ? "closed" : std::to_string(self.size()) + " bytes";
        return "<_Payload " + py::repr(py::str(self.name())).cast<std::string>() + " " + state +
               ">";
      },
      "Returns the payload's name and size, or that it is closed.");
}

// os.fsencode gives the OS byte form of the name, so file names that are not UTF-8 still map. If
// an audit hook raises, the unique_ptr destroys the MappedFile before any Payload exists.
py::object open_payload(const py::object& bundle_path) {
  py::str name = resolve_payload_path(bundle_path);
  py::bytes file_bytes = py::module_::import("os").attr("fsencode")(name);
  auto file = std::make_unique<MappedFile>(file_bytes.cast<std::string>());
  // Audit hooks learn which files are mapped, once they are.
  if (PySys_Audit("velmontVlmodelMemory.map_payload", "On", name.ptr(),
                  static_cast<Py_ssize_t>(file->size())) != 0) {
    throw py::error_already_set();
  }
  // The stored name uses utf8_text, so a name holding lone surrogates keeps them as backslash
  // escapes.
  return py::cast(std::make_unique<Payload>(utf8_text(name), std::move(file)));
}

// object_ is declared before payload_, so it already holds the new object when payload_of reads
// it.
PayloadScope::PayloadScope(const py::object& bundle_path)
    : object_(open_payload(bundle_path)), payload_(payload_of(object_)) {}

PayloadScope::~PayloadScope() {
  // Runs whether the loader returned or raised. Other Python references to the object then see it
  // closed.
  payload_->close();
}

}  // namespace orvex::vlmodel
