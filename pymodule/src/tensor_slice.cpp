/*
 * Defines `_TensorSlice`, a lazy Python handle on one tensor of a TorchSafetensorsBundle.
 * make_tensor_slice looks up the entry and checks its shape once, so get_shape reads no tensor
 * data. get_dtype reads the type code from the stored entry. Indexing passes the index to the
 * bundle's read, which picks the rows. Header errors go through noting_file, which is given the
 * bundle's file name.
 */
#include "tensor_slice.h"

#include "file_errors.h"
#include "safetensors_layout.h"
#include "signatures.h"
#include "torch_bundle.h"

namespace py = pybind11;

namespace orvex::vlmodel {

namespace {

struct TensorSlice {
  // Holding the bundle object keeps the TorchBundle that view() casts to alive for as long as the
  // slice.
  py::object bundle;
  py::object name;
  py::object entry;
  py::list shape;

  const TorchBundle& view() const { return bundle.cast<const TorchBundle&>(); }
  const std::string* file() const { return view().file_name(); }
};

}  // namespace

py::object make_tensor_slice(const py::object& bundle, const py::object& name) {
  const TorchBundle& view = bundle.cast<const TorchBundle&>();
  py::object entry = view.entry(name);
  py::list shape = noting_file(FilePart::kSafetensorsHeader, view.file_name(),
                               [&] { return checked_shape(name, entry); });
  return py::cast(TensorSlice{bundle, name, entry, shape});
}

void register_tensor_slice(py::module_& module) {
  py::class_<TensorSlice> cls(module, "_TensorSlice", py::is_final(),
                              "One tensor of a TorchSafetensorsBundle, read only when indexed.");
  def_method(
      cls, "get_shape", [](const TensorSlice& slice) { return py::list(slice.shape); },
      "Returns the tensor's shape from the header, as a new list of ints. Reads no tensor "
      "data, also for a tensor of a type torch cannot hold.");
  def_method(
      cls, "get_dtype",
      [](const TensorSlice& slice) {
        // The dtype is taken from the stored entry on each call, so a missing dtype surfaces here
        // and not at creation.
        return noting_file(FilePart::kSafetensorsHeader, slice.file(),
                           [&] { return entry_dtype(slice.name, slice.entry); });
      },
      "Returns the tensor's type code from the header (\"F32\", \"BF16\", ...). Raises "
      "ValueError when the entry has none.");
  def_method(
      cls, "__getitem__",
      [](const TensorSlice& slice, const py::object& index) {
        // A non-null index pointer asks read for only the rows that index picks; the bundle does
        // the row selection and the copy.
        return slice.view().read(slice.name, &index);
      },
      "Returns a new tensor of the rows that index (an int or a slice with a positive step) "
      "picks from the first dimension, as tensor[index] would. Copies those rows once from the "
      "mapping and reads no other tensor data. Raises IndexError for an int out of range or a "
      "tensor without dimensions, ValueError for a step below 1, TypeError for other indexes, "
      "and what get_tensor raises.",
      py::arg("index"));
}

}  // namespace orvex::vlmodel
