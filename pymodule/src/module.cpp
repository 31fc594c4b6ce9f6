// velmontVlmodelMemory: loads safetensors and PyTorch checkpoints into PyTorch or MLX tensors
// straight from a read-only memory mapping of the checkpoint.
#include <pybind11/pybind11.h>

#include <string>

#include "base/version.h"
#include "error.h"
#include "mapping_faults.h"
#include "mlx_loaders.h"
#include "payload_type.h"
#include "signatures.h"
#include "torch_bundle.h"
#include "torch_loaders.h"

namespace py = pybind11;

// Runs once at import. The error translator is registered before anything below can throw Error.
PYBIND11_MODULE(velmontVlmodelMemory, module) {
  // Every docstring is written with its own signature (see signatures.h), which CPython reads
  // into __text_signature__; pybind11's "(arg0: object) -> object" lines would hide it.
  py::options options;
  options.disable_function_signatures();

  module.doc() =
      "Loads safetensors and PyTorch checkpoints into PyTorch or MLX tensors straight from a "
      "read-only memory mapping of the file.\n\n"
      "Every loader takes bundle_path: a checkpoint file, or a model bundle (a directory holding "
      "manifest.json, or a .vlmodel manifest file) whose manifest names the checkpoint beside "
      "it. Safetensors checkpoints are parsed in place and each tensor is copied at most once, "
      "into memory the framework owns; TorchSafetensorsBundle streams a model tensor by tensor.\n\n"
      "Errors about a file's contents carry the file as a note and as their filename attribute.";
  // The version is the build's constant, exposed as a string.
  module.attr("__version__") = std::string(orvex::base::kVersion);
  orvex::vlmodel::register_error_translator();
  // Installing here rather than at the first MappingFaultScope records the SIGBUS handler present
  // at import as the one to pass other bus errors on to. A failed install throws and fails the
  // import; later calls from scopes do nothing.
  orvex::vlmodel::install_mapping_fault_handler();

  // The payload type is registered before _open_payload so that pybind11 can return a Payload as
  // _Payload.
  orvex::vlmodel::register_payload_type(module);
  orvex::vlmodel::def_function(
      module, "_open_payload", &orvex::vlmodel::open_payload,
      "Returns the open payload (_Payload) of a checkpoint file or model "
      "bundle. Raises OSError when the file cannot be mapped, ValueError for a "
      "malformed bundle.",
      py::arg("bundle_path"));
  // One argument object serves both torch loaders, so both default device to "cpu".
  const py::arg_v device = py::arg("device") = "cpu";
  orvex::vlmodel::def_function(
      module, "load_torch_safetensors", &orvex::vlmodel::load_torch_safetensors,
      "Returns a dict name -> torch tensor of every tensor of a safetensors checkpoint, moved to "
      "device unless it is \"cpu\".\n\n"
      "With the safetensors package installed, one copy of the whole file is parsed by "
      "safetensors.torch.load; without it, each tensor is copied once from the file, with no "
      "copy of the whole file. Every tensor is checked first, so a malformed header raises "
      "ValueError (with a note naming the file) before anything is copied. Raises ValueError "
      "\"Torch memory loader requires a safetensors payload\" when the payload's name does not "
      "end in \".safetensors\", OSError when the file cannot be read or is cut short while "
      "mapped.",
      py::arg("bundle_path"), device);
  orvex::vlmodel::TorchBundle::register_type(module);
  orvex::vlmodel::def_function(
      module, "load_torch_checkpoint", &orvex::vlmodel::load_torch_checkpoint,
      "Returns what torch.load (weights_only=True, map_location=device) makes of a copy of a "
      ".pt or .pth checkpoint. Raises ValueError \"Torch checkpoint bundle requires a .pt or .pth "
      "payload\" for another payload; torch's errors pass, with a note naming the file.",
      py::arg("bundle_path"), device);
  orvex::vlmodel::def_function(
      module, "load_mlx_safetensors", &orvex::vlmodel::load_mlx_safetensors,
      "Returns a dict name -> MLX array of a safetensors checkpoint (bfloat16 widened exactly and "
      "converted back), or what mlx_mixed_affine.wrap_weights_metadata makes of it when the "
      "metadata format is \"velmont-mlx-mixed-affine-v1\". Each tensor is copied once, by MLX. "
      "Raises ValueError \"MLX memory loader requires a safetensors payload\" for another "
      "payload, ValueError \"unsupported in-memory MLX safetensors dtype: \" and the code before "
      "any array is made.",
      py::arg("bundle_path"));
  // Only a model bundle goes through the mapped loader; any other path is handed to MLX's own
  // loader unchanged.
  orvex::vlmodel::def_function(
      module, "load_mlx_checkpoint", &orvex::vlmodel::load_mlx_checkpoint,
      "Returns load_mlx_safetensors(path) for a model bundle (a directory, or a file whose suffix "
      "is .vlmodel in any case), else mlx.core.load(str(path)).",
      py::arg("path"));
  // Takes any buffer, not only a payload; OSError can arise only when the buffer is a payload
  // whose file changes under the mapping.
  orvex::vlmodel::def_function(
      module, "_mlx_from_safetensors_mapping", &orvex::vlmodel::mlx_from_safetensors_mapping,
      "Returns a dict name -> MLX array of the safetensors bytes of mapping (any buffer). Raises "
      "ValueError \"invalid safetensors header\" for fewer than 8 bytes.",
      py::arg("mapping"));
}
