// Errors about a file's contents say which file, and which part of it, without a change of type
// or text: the exception gets a note (as Python 3.11's add_note adds) and a `filename`
// attribute.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "error.h"

namespace orvex::vlmodel {

// The part of a file an error was found in; each names itself in the note.
enum class FilePart {
  kSafetensorsHeader,  // "in the safetensors header of FILE"
  kManifest,           // "in the model bundle manifest FILE"
  kTorchCheckpoint,    // "in the PyTorch checkpoint FILE"
};

// Adds the note naming `part` of `file`, and `file` as the attribute `filename`, to the
// exception of `error`, unless it is an OSError or already has a filename. Never fails: an
// exception that refuses either is left as it was.
void add_file_note(const pybind11::error_already_set& error, FilePart part,
                   const std::string& file);

// Returns `error` raised as its Python exception, with the note of add_file_note; never fails.
[[nodiscard]] pybind11::error_already_set with_file_note(const Error& error, FilePart part,
                                                         const std::string& file);

// Returns what `body()` returns. A Python exception or an Error that leaves `body` gets the
// note of add_file_note on the way out, when `file` is not null; OSErrors pass as they are.
template <typename Body>
auto noting_file(FilePart part, const std::string* file, Body&& body) -> decltype(body()) {
  if (file == nullptr) return body();
  try {
    return body();
  } catch (pybind11::error_already_set& error) {
    add_file_note(error, part, *file);
    throw;
  } catch (const Error& error) {
    if (error.kind() == Error::Kind::kOs) throw;
    throw with_file_note(error, part, *file);
  }
}

}  // namespace orvex::vlmodel
