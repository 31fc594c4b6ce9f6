// What TorchSafetensorsBundle.get_slice returns: one tensor of the view, described from its
// header entry, whose rows are read only when indexed.
#pragma once

#include <pybind11/pybind11.h>

namespace orvex::vlmodel {

// Registers the class `_TensorSlice` on `module` (get_shape, get_dtype, indexing on the first
// dimension); fails only if Python cannot create it.
void register_tensor_slice(pybind11::module_& module);

// Returns a `_TensorSlice` of tensor `name` of `bundle` (a TorchSafetensorsBundle), which it keeps
// alive. Raises KeyError for an unknown name and ValueError when the entry's shape is not a list
// of non-negative integers; reads no tensor data.
pybind11::object make_tensor_slice(const pybind11::object& bundle, const pybind11::object& name);

}  // namespace orvex::vlmodel
