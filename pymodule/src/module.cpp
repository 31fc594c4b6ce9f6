// velmontVlmodelMemory: loads safetensors and PyTorch checkpoints into PyTorch or MLX tensors
// straight from a read-only memory mapping of the checkpoint.
#include <pybind11/pybind11.h>

#include "error.h"
#include "mapping_faults.h"
#include "mlx_loaders.h"
#include "payload.h"
#include "payload_type.h"
#include "torch_bundle.h"
#include "torch_loaders.h"

namespace py = pybind11;

PYBIND11_MODULE(velmontVlmodelMemory, module) {
  module.doc() = "In-memory checkpoint loading for PyTorch and MLX.";
  vlmodel::register_error_translator();
  vlmodel::install_mapping_fault_handler();

  vlmodel::register_payload_type(module);
  module.def("_open_payload", &vlmodel::open_payload, py::arg("bundle_path"),
             "Opens the payload of a checkpoint file or model bundle.");
  module.def("load_torch_safetensors", &vlmodel::load_torch_safetensors, py::arg("bundle_path"),
             py::arg("device") = "cpu");
  vlmodel::register_torch_bundle(module);
  module.def("load_torch_checkpoint", &vlmodel::load_torch_checkpoint, py::arg("bundle_path"),
             py::arg("device") = "cpu");
  module.def("load_mlx_safetensors", &vlmodel::load_mlx_safetensors, py::arg("bundle_path"));
  module.def("load_mlx_checkpoint", &vlmodel::load_mlx_checkpoint, py::arg("path"));
  module.def("_mlx_from_safetensors_mapping", &vlmodel::mlx_from_safetensors_mapping,
             py::arg("mapping"));
}
