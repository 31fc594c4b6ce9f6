#include "torch_bundle.h"

#include <pybind11/eval.h>

#include <string>

#include "error.h"
#include "held_buffer.h"
#include "memory_hints.h"
#include "payload_type.h"
#include "safetensors_layout.h"
#include "torch_loaders.h"

namespace py = pybind11;

namespace vlmodel {

namespace {

// What get_slice returns: the header's shape of one tensor, read without touching its data.
struct TensorSlice {
  py::list shape;
};

void init(py::object self, const py::object& bundle_path, const py::object& device) {
  self.attr("_torch") = py::module_::import("torch");
  self.attr("device") = device;
  py::object payload = open_payload(bundle_path);
  self.attr("_context") = payload;
  self.attr("_mapping") = payload;
  try {
    if (!payload_of(payload)->name().ends_with(".safetensors")) {
      throw Error::value("Torch bundle requires a safetensors payload");
    }
    HeldBuffer bytes(payload);
    const HeaderLocation location = locate_header(bytes);
    py::dict header = parse_header(bytes, location);
    self.attr("_data_start") = py::int_(location.data_start);
    py::object metadata = header.attr("pop")(kMetadataKey, py::dict());
    self.attr("_header") = header;
    self.attr("_metadata") = metadata;
  } catch (...) {
    self.attr("close")();
    throw;
  }
}

py::object keys(const py::object& self) {
  return py::list(self.attr("_header").attr("keys")());
}

py::object metadata(const py::object& self) {
  return self.attr("_metadata");
}

TensorSlice get_slice(const py::object& self, const py::object& name) {
  py::object entry = self.attr("_header")[name];
  return TensorSlice{checked_shape(name, entry)};
}

py::object get_tensor(const py::object& self, const py::object& name) {
  py::object entry = self.attr("_header")[name];
  py::object code = entry_dtype(name, entry);
  py::object torch = self.attr("_torch");
  const TorchType type = torch_type(torch, self.attr("_DTYPES"), code);

  py::object mapping = self.attr("_mapping");
  HeldBuffer bytes(mapping);
  const auto data_start = self.attr("_data_start").cast<std::size_t>();
  if (data_start > bytes.size()) throw Error::value("invalid safetensors header");
  const std::size_t data_size = bytes.size() - data_start;
  const TensorLayout layout = check_tensor_layout(name, entry, code, type.item_size, data_size);

  // Memory of tensors the caller has already dropped goes back before the next is made, so
  // a stream holds about one tensor at a time.
  if (layout.end - layout.begin >= kHintedCopyFrom) release_free_heap_memory();
  // The tensor owns its memory: the bytes are copied once, straight from the mapping.
  py::object tensor = copy_tensor(torch, type, layout, bytes, data_start);
  // Streaming a large model should not leave every page it read resident.
  if (const Payload* payload = payload_of(mapping)) {
    payload->drop_pages(data_start + layout.begin, layout.end - layout.begin);
  }
  if (is_other_device(self.attr("device"))) return tensor.attr("to")(self.attr("device"));
  return tensor;
}

void close(const py::object& self) {
  py::object context = py::getattr(self, "_context", py::none());
  self.attr("_context") = py::none();
  if (!context.is_none()) context.attr("__exit__")(py::none(), py::none(), py::none());
}

void finalize(const py::object& self) {
  self.attr("close")();
}

template <typename Function, typename... Extra>
void add_method(py::object& cls, const char* name, Function&& function, const Extra&... extra) {
  cls.attr(name) = py::cpp_function(std::forward<Function>(function), py::name(name),
                                    py::is_method(cls), extra...);
}

}  // namespace

void register_torch_bundle(py::module_& module) {
  py::class_<TensorSlice>(module, "_TensorSlice", py::is_final())
      .def("get_shape", [](const TensorSlice& slice) { return py::list(slice.shape); });

  // A plain Python class, so instances carry their state as ordinary attributes and
  // __del__ runs as for any Python object.
  py::dict body;
  body["__module__"] = module.attr("__name__");
  body["__qualname__"] = "TorchSafetensorsBundle";
  body["__doc__"] =
      "A lazy, safetensors-like view of a checkpoint mapped in memory: each get_tensor "
      "copies one tensor into memory that torch owns.";
  body["_DTYPES"] = torch_dtype_table();
  py::object type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type));
  py::object cls = type("TorchSafetensorsBundle", py::make_tuple(), body);

  // pybind11 takes any function named __init__ for a C++ constructor, so the Python-level
  // initializer is a two-line forwarder with the public signature.
  py::dict scope;
  scope["__builtins__"] = py::module_::import("builtins");
  scope["__name__"] = module.attr("__name__");
  scope["_initialize"] = py::cpp_function(&init, py::name("_initialize"), py::arg("self"),
                                          py::arg("bundle_path"), py::arg("device"));
  py::exec(R"(
def __init__(self, bundle_path, device="cpu"):
    _initialize(self, bundle_path, device)
)",
           scope);
  py::object initializer = scope["__init__"];
  initializer.attr("__qualname__") = "TorchSafetensorsBundle.__init__";
  cls.attr("__init__") = initializer;
  add_method(cls, "keys", &keys);
  add_method(cls, "metadata", &metadata);
  add_method(cls, "get_slice", &get_slice, py::arg("name"));
  add_method(cls, "get_tensor", &get_tensor, py::arg("name"));
  add_method(cls, "close", &close);
  add_method(cls, "__del__", &finalize);
  module.attr("TorchSafetensorsBundle") = cls;
}

}  // namespace vlmodel
