#include "torch_loaders.h"

#include "error.h"
#include "held_buffer.h"
#include "memory_hints.h"
#include "payload_type.h"
#include "safetensors_layout.h"

namespace py = pybind11;

namespace vlmodel {

namespace {

// Every tensor must be one that TorchSafetensorsBundle.get_tensor would read, with offsets
// written as integers.
void check_tensors(const py::object& torch, const HeldBuffer& bytes) {
  const HeaderLocation location = locate_header(bytes);
  py::dict table = torch_dtype_table();
  for (const auto& [name, entry] : tensor_entries(parse_header(bytes, location))) {
    py::object code = entry_dtype(name, entry);
    const TorchType type = torch_type(torch, table, code);
    require_integer_offsets(name, entry);
    check_tensor_layout(name, entry, code, type.item_size, location.data_size);
  }
}

}  // namespace

py::dict torch_dtype_table() {
  py::dict table;
  const char* const kPairs[][2] = {{"F64", "float64"},   {"F32", "float32"}, {"F16", "float16"},
                                   {"BF16", "bfloat16"}, {"I64", "int64"},   {"I32", "int32"},
                                   {"I16", "int16"},     {"I8", "int8"},     {"U8", "uint8"},
                                   {"BOOL", "bool"}};
  for (const auto& pair : kPairs) table[pair[0]] = pair[1];
  return table;
}

TorchType torch_type(const py::object& torch, const py::handle& table, const py::handle& code) {
  py::object dtype_name = py::none();
  if (py::isinstance<py::str>(code)) dtype_name = table.attr("get")(code);
  if (dtype_name.is_none()) {
    throw Error::value("unsupported Torch vlmodel dtype: " + py::str(code).cast<std::string>());
  }
  py::object dtype = torch.attr(dtype_name);
  const auto item_size =
      torch.attr("empty")(0, py::arg("dtype") = dtype).attr("element_size")().cast<std::size_t>();
  return {dtype, item_size};
}

bool is_other_device(const py::object& device) {
  return device.not_equal(py::str("cpu"));
}

py::object copy_tensor(const py::object& torch, const TorchType& type, const TensorLayout& layout,
                       const HeldBuffer& bytes, std::size_t data_start) {
  py::tuple shape(layout.shape.size());
  for (std::size_t i = 0; i < layout.shape.size(); ++i) shape[i] = py::int_(layout.shape[i]);
  py::object tensor = torch.attr("empty")(shape, py::arg("dtype") = type.dtype);
  const std::size_t length = layout.end - layout.begin;
  if (length > 0) {
    auto* target = reinterpret_cast<void*>(tensor.attr("data_ptr")().cast<std::uintptr_t>());
    const std::size_t offset = data_start + layout.begin;
    if (length >= kHintedCopyFrom) {
      prefault(bytes.data() + offset, length, /*writable=*/false);
      prefault(target, length, /*writable=*/true);
    }
    bytes.copy(offset, length, target);
  }
  return tensor;
}

py::object load_torch_safetensors(const py::object& bundle_path, const py::object& device) {
  PayloadScope scope(bundle_path);
  if (!scope.payload().name().ends_with(".safetensors")) {
    throw Error::value("Torch memory loader requires a safetensors payload");
  }
  HeldBuffer bytes(scope.object());
  // A malformed header fails with this module's messages, and before a whole-payload copy.
  check_tensors(py::module_::import("torch"), bytes);
  py::object tensors;
  {
    // The one full copy; it goes as soon as the library has parsed it.
    py::bytes copy = bytes.copy_bytes(0, bytes.size());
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
  const std::string& name = scope.payload().name();
  if (!name.ends_with(".pt") && !name.ends_with(".pth")) {
    throw Error::value("Torch checkpoint bundle requires a .pt or .pth payload");
  }
  py::object stream;
  {
    HeldBuffer bytes(scope.object());
    stream = py::module_::import("io").attr("BytesIO")(bytes.copy_bytes(0, bytes.size()));
  }
  return torch.attr("load")(stream, py::arg("map_location") = device,
                            py::arg("weights_only") = true);
}

}  // namespace vlmodel
