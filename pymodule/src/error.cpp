#include "error.h"

#include <pybind11/pybind11.h>

#include <cerrno>

namespace orvex::vlmodel {

void Error::set_python_error() const {
  switch (kind_) {
    case Kind::kValue:
      PyErr_SetString(PyExc_ValueError, message_.c_str());
      return;
    case Kind::kIndex:
      PyErr_SetString(PyExc_IndexError, message_.c_str());
      return;
    case Kind::kType:
      PyErr_SetString(PyExc_TypeError, message_.c_str());
      return;
    case Kind::kRuntime:
      PyErr_SetString(PyExc_RuntimeError, message_.c_str());
      return;
    case Kind::kMemory:
      PyErr_NoMemory();
      return;
    case Kind::kOs:
      break;
  }
  // The file name is handed back as Python shows paths: decoded as os.fsdecode decodes.
  PyObject* filename =
      PyUnicode_DecodeFSDefaultAndSize(path_.data(), static_cast<Py_ssize_t>(path_.size()));
  if (filename == nullptr) return;
  if (message_.empty()) {
    errno = error_number_;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename);
  } else {
    // OSError(errno, text, filename) becomes the subclass that matches errno, as the
    // system-worded form does.
    PyObject* error =
        PyObject_CallFunction(PyExc_OSError, "isO", error_number_, message_.c_str(), filename);
    if (error != nullptr) {
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)), error);
      Py_DECREF(error);
    }
  }
  Py_DECREF(filename);
}

void register_error_translator() {
  pybind11::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const Error& error) {
      error.set_python_error();
    }
  });
}

}  // namespace orvex::vlmodel
