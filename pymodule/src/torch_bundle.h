// TorchSafetensorsBundle: the lazy, safetensors-like view that reads one tensor at a time from a
// mapped checkpoint.
#pragma once

#include <pybind11/pybind11.h>

namespace vlmodel {

// Adds the class TorchSafetensorsBundle to `module`: a lazy, safetensors-like view of a
// payload (keys, metadata, get_slice, get_tensor, close) that copies one tensor at a time.
// Fails only if Python cannot create the class.
void register_torch_bundle(pybind11::module_& module);

}  // namespace vlmodel
