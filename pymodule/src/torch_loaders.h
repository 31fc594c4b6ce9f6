#pragma once

#include <pybind11/pybind11.h>

namespace vlmodel {

// Returns a dict name -> torch tensor parsed by safetensors.torch.load from one copy of the
// payload, moved to `device` unless it is "cpu". Raises ValueError "Torch memory loader
// requires a safetensors payload" for another payload kind; OSError and library errors pass.
pybind11::object load_torch_safetensors(const pybind11::object& bundle_path,
                                        const pybind11::object& device);

// Returns what torch.load (weights_only, map_location=`device`) makes of a copy of a .pt or
// .pth payload. Raises ValueError "Torch checkpoint bundle requires a .pt or .pth payload"
// for another payload kind; OSError and torch errors pass.
pybind11::object load_torch_checkpoint(const pybind11::object& bundle_path,
                                       const pybind11::object& device);

// Returns true when `device` differs from the text "cpu"; fails only as Python's != does.
bool is_other_device(const pybind11::object& device);

}  // namespace vlmodel
