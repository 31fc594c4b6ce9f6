/*
 * Links safetensors type codes to torch. The dtype table comes from the shared list of codes, and
 * torch_type turns a code into a torch dtype and its element size. copy_runs allocates an empty
 * torch tensor and fills it from the buffer. load_torch_safetensors checks every header entry
 * through plan_tensors before anything is copied, then either gives a whole-file copy to
 * safetensors.torch.load or copies each planned tensor itself. load_torch_checkpoint gives
 * torch.load a BytesIO copy of the payload. Both loaders keep the payload open through a
 * PayloadScope for the whole call.
 */
#include "torch_loaders.h"

#include "error.h"
#include "file_errors.h"
#include "held_buffer.h"
#include "memory_hints.h"
#include "payload_type.h"
#include "python_text.h"
#include "safetensors_layout.h"
#include "tensor_plan.h"

namespace py = pybind11;

namespace orvex::vlmodel {

namespace {

// Every tensor must be one that TorchSafetensorsBundle.get_tensor would read, with offsets
// written as integers.
std::vector<PlannedTensor> plan_torch_tensors(const py::object& torch, const py::dict& table,
                                              const HeldBuffer& bytes,
                                              const HeaderLocation& location) {
  // Element sizes come from torch_type, so an entry whose code torch cannot read fails here, as it
  // would in get_tensor.
  return plan_tensors(
      parse_header(bytes, location), location,
      [&](const py::handle& code) { return torch_type(torch, table, code).item_size; },
      CheckOrder::kTensorByTensor, /*integer_offsets=*/true);
}

// Returns safetensors.torch, or None when it cannot be imported.
py::object safetensors_library() {
  try {
    return py::module_::import("safetensors.torch");
  } catch (py::error_already_set& error) {
    // Only an ImportError means the library is absent; any other error raised by the import passes
    // on.
    if (!error.matches(PyExc_ImportError)) throw;
    return py::none();
  }
}

}  // namespace

py::dict torch_dtype_table() {
  py::dict table;
  for (const DtypeCode& entry : dtype_codes()) {
    // Codes without a torch name are left out of the table, so torch_type rejects them.
    if (entry.torch_name != nullptr) table[entry.code] = entry.torch_name;
  }
  return table;
}

TorchType torch_type(const py::object& torch, const py::handle& table, const py::handle& code) {
  py::object dtype_name = py::none();
  // A code that is not a string leaves dtype_name as None and gets the same "unsupported" error.
  if (py::isinstance<py::str>(code)) dtype_name = table.attr("get")(code);
  if (dtype_name.is_none()) {
    throw Error::value("unsupported Torch vlmodel dtype: " + utf8_text(code));
  }
  py::object dtype = torch.attr(dtype_name);
  // The element size is measured by making a zero-element tensor of the dtype and asking its
  // element_size().
  const auto item_size =
      torch.attr("empty")(0, py::arg("dtype") = dtype).attr("element_size")().cast<std::size_t>();
  return {dtype, item_size};
}

bool is_other_device(const py::object& device) {
  return device.not_equal(py::str("cpu"));
}

py::object copy_runs(const py::object& torch, const TorchType& type,
                     const std::vector<Py_ssize_t>& shape, const HeldBuffer& bytes,
                     std::size_t offset, std::size_t length, std::size_t stride,
                     std::size_t count) {
  py::tuple dims(shape.size());
  for (std::size_t i = 0; i < shape.size(); ++i) dims[i] = py::int_(shape[i]);
  // torch.empty leaves the memory uninitialized; the runs are written into it back to back from
  // data_ptr().
  py::object tensor = torch.attr("empty")(dims, py::arg("dtype") = type.dtype);
  // A tensor with no bytes to copy skips the copy and the page drop.
  if (length > 0 && count > 0) {
    auto* target = reinterpret_cast<void*>(tensor.attr("data_ptr")().cast<std::uintptr_t>());
    // The span dropped afterwards, (count - 1) * stride + length, runs from the start of the first
    // run to the end of the last: 2 runs of 12 bytes, 24 apart, cover 36 bytes.
    bytes.copy_runs(offset, length, stride, count, target);
    // Streaming a large model should not leave every page it read resident.
    if (length * count >= kHintedCopyFrom) bytes.drop_pages(offset, (count - 1) * stride + length);
  }
  return tensor;
}

py::object load_torch_safetensors(const py::object& bundle_path, const py::object& device) {
  PayloadScope scope(bundle_path);
  const std::string& file = scope.payload().name();
  if (!file.ends_with(".safetensors")) {
    throw Error::value("Torch memory loader requires a safetensors payload");
  }
  py::object torch = py::module_::import("torch");
  HeldBuffer bytes(scope.object());
  // A malformed header fails with this module's messages, and before anything is copied.
  HeaderLocation location{};
  const py::dict table = torch_dtype_table();
  // The lambda also sets location, whose data_start is used by the per-tensor copies below.
  const std::vector<PlannedTensor> plan = noting_file(FilePart::kSafetensorsHeader, &file, [&] {
    location = locate_header(bytes);
    return plan_torch_tensors(torch, table, bytes, location);
  });
  py::object library = safetensors_library();
  py::dict tensors;
  if (library.is_none()) {
    // Without the library, each tensor is copied once, straight from the file.
    for (const PlannedTensor& tensor : plan) {
      // Offsets in each layout count from the start of the data, so data_start is added for the
      // copy.
      tensors[tensor.name] = copy_tensor(torch, torch_type(torch, table, tensor.code),
                                         tensor.layout, bytes, location.data_start);
    }
  } else {
    // The one full copy; it goes as soon as the library has parsed it.
    py::bytes copy = bytes.copy_bytes(0, bytes.size());
    tensors = library.attr("load")(copy);
  }
  // On "cpu", the dict is returned as built; otherwise a new dict holds the moved tensors.
  if (!is_other_device(device)) return tensors;
  py::dict moved;
  for (const auto& [name, tensor] : tensors) moved[name] = tensor.attr("to")(device);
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
    // The hold on the buffer ends with this block, before torch.load runs, so unpickling reads
    // only the BytesIO copy.
    HeldBuffer bytes(scope.object());
    stream = py::module_::import("io").attr("BytesIO")(bytes.copy_bytes(0, bytes.size()));
  }
  return noting_file(FilePart::kTorchCheckpoint, &name, [&] {
    // weights_only limits what torch.load will unpickle; map_location places the tensors on the
    // device while they are loaded.
    return torch.attr("load")(stream, py::arg("map_location") = device,
                              py::arg("weights_only") = true);
  });
}

}  // namespace orvex::vlmodel
