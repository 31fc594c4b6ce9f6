// TorchSafetensorsBundle: the lazy, safetensors-like view that reads one tensor (or some of its
// rows) at a time from a mapped checkpoint.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>

namespace orvex::vlmodel {

// The state of one view, kept under the attribute names Python code sees (`_torch`, `device`,
// `_context`, `_mapping`, `_data_start`, `_header`, `_metadata`).
class TorchBundle {
 public:
  // Imports torch and opens the payload of `bundle_path`, whose header is parsed in place.
  // Raises ValueError "Torch bundle requires a safetensors payload" for another payload kind,
  // ValueError (or a JSON error) for a malformed header, OSError when the file cannot be
  // mapped; the payload is closed again before any of these leaves.
  TorchBundle(const pybind11::object& bundle_path, pybind11::object device);
  // Closes the payload if it is still open; never fails.
  ~TorchBundle() { close(); }
  TorchBundle(const TorchBundle&) = delete;
  TorchBundle& operator=(const TorchBundle&) = delete;

  // Returns the tensor names in header order; never fails.
  pybind11::list keys() const { return pybind11::list(header_.attr("keys")()); }
  // Returns the header's "__metadata__" object, or an empty dict; never fails.
  const pybind11::object& metadata() const { return metadata_; }
  // Returns true when `name` is a tensor name; raises TypeError for an unhashable name.
  bool contains(const pybind11::handle& name) const;
  // Returns the number of tensors; never fails.
  std::size_t size() const { return pybind11::len(header_); }
  // Returns the file name of the payload tensors are read from, or null when `_mapping` was
  // replaced by another buffer; never fails.
  const std::string* file_name() const;
  // Returns the header entry of tensor `name`; raises KeyError when there is none.
  pybind11::object entry(const pybind11::handle& name) const { return header_[name]; }

  // Returns a new tensor holding tensor `name`, or only the rows that `index` picks from its
  // first dimension when `index` is not null, copied once from `_mapping` (reading nothing
  // else of the tensor data) and moved to `device` unless that is "cpu". Raises KeyError for an
  // unknown name, ValueError "unsupported Torch vlmodel dtype: " and the code, ValueError for an
  // entry that does not fit the data, errors of select_rows for a bad index, ValueError "payload
  // is closed" after close(), OSError when the file changed under the mapping.
  pybind11::object read(const pybind11::object& name, const pybind11::handle* index) const;

  // Ends the payload scope and sets `_context` to None; a second call does nothing. Tensors
  // already returned stay valid. Never fails.
  void close();

  // Registers the class TorchSafetensorsBundle, and the slice type its get_slice returns, on
  // `module`; fails only if Python cannot create them.
  static void register_type(pybind11::module_& module);

 private:
  pybind11::object torch_;
  pybind11::object device_;
  pybind11::object context_;  // the open payload, or None once closed
  pybind11::object mapping_;  // the buffer tensors are read from: the payload's, unless replaced
  std::size_t data_start_ = 0;
  pybind11::dict header_;  // without "__metadata__"
  pybind11::object metadata_;
};

}  // namespace orvex::vlmodel
