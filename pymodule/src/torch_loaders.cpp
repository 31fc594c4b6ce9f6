#include "torch_loaders.h"

#include "payload_type.h"

namespace py = pybind11;

namespace vlmodel {

bool is_other_device(const py::object& device) {
  return device.not_equal(py::str("cpu"));
}

py::object load_torch_safetensors(const py::object& bundle_path, const py::object& device) {
  PayloadScope scope(bundle_path);
  const Payload& payload = scope.payload();
  if (!payload.name().ends_with(".safetensors")) {
    throw py::value_error("Torch memory loader requires a safetensors payload");
  }
  py::object tensors;
  {
    // The one full copy; it goes as soon as the library has parsed it.
    py::bytes copy(reinterpret_cast<const char*>(payload.data()), payload.size());
    tensors = py::module_::import("safetensors.torch").attr("load")(copy);
  }
  if (!is_other_device(device)) return tensors;
  py::dict moved;
  for (const auto& [name, tensor] : py::reinterpret_borrow<py::dict>(tensors)) {
    moved[name] = tensor.attr("to")(device);
  }
  return moved;
}

py::object load_torch_checkpoint(const py::object& bundle_path, const py::object& device) {
  py::object torch = py::module_::import("torch");
  PayloadScope scope(bundle_path);
  const Payload& payload = scope.payload();
  if (!payload.name().ends_with(".pt") && !payload.name().ends_with(".pth")) {
    throw py::value_error("Torch checkpoint bundle requires a .pt or .pth payload");
  }
  py::object stream = py::module_::import("io").attr("BytesIO")(
      py::bytes(reinterpret_cast<const char*>(payload.data()), payload.size()));
  return torch.attr("load")(stream, py::arg("map_location") = device,
                            py::arg("weights_only") = true);
}

}  // namespace vlmodel
