// libFuzzer harness for the module's readers, which are written against Python objects (the
// header is parsed by Python's json module, its numbers are Python integers) and so cannot
// run without an interpreter. The interpreter is embedded, with the module built into this
// program from its own sources so that libFuzzer sees its coverage and the sanitizers check
// it; each input is handed, as a read-only memoryview of exactly its bytes, to the Python
// driver named by ORVEX_FUZZ_DRIVER, which runs it through the module and checks the results.
// An exception from the driver is a finding, and so is a view of the input kept after it.
#include <pybind11/embed.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace py = pybind11;

extern "C" PyObject* PyInit_velmontVlmodelMemory();

// The interpreter keeps its memory until the process ends; that is not a leak of the module.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

namespace {

py::object* driver = nullptr;

[[noreturn]] void finding(py::error_already_set& error) {
  error.restore();
  PyErr_Print();
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Python's small-object allocator would hide overruns of the objects it hands out.
  setenv("PYTHONMALLOC", "malloc", 1);
  setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
  PyImport_AppendInittab("velmontVlmodelMemory", &PyInit_velmontVlmodelMemory);
  py::initialize_interpreter();
  try {
    py::list path = py::module_::import("sys").attr("path");
    path.insert(0, ORVEX_FUZZ_DRIVER_DIR);
    driver = new py::object(py::module_::import(ORVEX_FUZZ_DRIVER));
  } catch (py::error_already_set& error) {
    finding(error);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto view = py::reinterpret_steal<py::object>(
      PyMemoryView_FromMemory(reinterpret_cast<char*>(const_cast<uint8_t*>(data)),
                              static_cast<Py_ssize_t>(size), PyBUF_READ));
  try {
    driver->attr("one_input")(view);
  } catch (py::error_already_set& error) {
    finding(error);
  }
  // Releasing fails while anything still holds a buffer of the bytes about to be freed;
  // garbage in reference cycles is collected first.
  try {
    view.attr("release")();
  } catch (py::error_already_set&) {
    py::module_::import("gc").attr("collect")();
    try {
      view.attr("release")();
    } catch (py::error_already_set& error) {
      finding(error);
    }
  }
  return 0;
}
