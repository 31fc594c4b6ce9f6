#include "file_errors.h"

namespace py = pybind11;

namespace orvex::vlmodel {

namespace {

std::string note_text(FilePart part, const std::string& file) {
  switch (part) {
    case FilePart::kSafetensorsHeader:
      return "in the safetensors header of " + file;
    case FilePart::kManifest:
      return "in the model bundle manifest " + file;
    case FilePart::kTorchCheckpoint:
      return "in the PyTorch checkpoint " + file;
  }
  return file;
}

}  // namespace

void add_file_note(const py::error_already_set& error, FilePart part, const std::string& file) {
  // An OSError names its file already; a filename set before came from an inner, more
  // precise part of the same read.
  if (error.matches(PyExc_OSError)) return;
  const py::object& exception = error.value();
  try {
    if (!py::getattr(exception, "filename", py::none()).is_none()) return;
    exception.attr("add_note")(note_text(part, file));
    exception.attr("filename") = py::str(file);
  } catch (const py::error_already_set&) {
    // The original exception matters more than its note.
  }
}

py::error_already_set with_file_note(const Error& error, FilePart part, const std::string& file) {
  error.set_python_error();
  py::error_already_set raised;
  add_file_note(raised, part, file);
  return raised;
}

}  // namespace orvex::vlmodel
