/*
 * Implements the Python class TorchSafetensorsBundle. The constructor opens the payload, requires
 * a safetensors file name and parses the header once into `header_`, with "__metadata__" moved out
 * into `metadata_`. Each read looks up the entry's dtype in the class's `_DTYPES` table, checks
 * the entry's offsets against the data now in `_mapping`, narrows the byte range to the chosen
 * rows when an index is given, and hands the result to copy_runs. Reads share `context_` (the open
 * payload, or None after close), `mapping_`, `header_` and `data_start_`. close runs on a failed
 * construction, on `__del__` and in the destructor.
 */
#include "torch_bundle.h"

#include <string>
#include <utility>
#include <vector>

#include "context_manager.h"
#include "error.h"
#include "file_errors.h"
#include "held_buffer.h"
#include "memory_hints.h"
#include "payload_type.h"
#include "row_selection.h"
#include "safetensors_layout.h"
#include "signatures.h"
#include "tensor_slice.h"
#include "torch_loaders.h"

namespace py = pybind11;

namespace orvex::vlmodel {

// `mapping_` is built from `context_`, which works only because `context_` is declared before it
// in the class.
TorchBundle::TorchBundle(const py::object& bundle_path, py::object device)
    : torch_(py::module_::import("torch")),
      device_(std::move(device)),
      context_(open_payload(bundle_path)),
      mapping_(context_),
      metadata_(py::dict()) {
  // A constructor that throws gets no destructor call, so every failure after the payload is open
  // closes it here before rethrowing.
  try {
    const std::string& file = payload_of(context_)->name();
    if (!file.ends_with(".safetensors")) {
      throw Error::value("Torch bundle requires a safetensors payload");
    }
    HeldBuffer bytes(mapping_);
    // Errors raised while locating or parsing the header carry a note naming the file.
    noting_file(FilePart::kSafetensorsHeader, &file, [&] {
      const HeaderLocation location = locate_header(bytes);
      header_ = parse_header(bytes, location);
      data_start_ = location.data_start;
    });
    // Taking "__metadata__" out of the header keeps it out of keys(), len() and iteration; when it
    // is absent, the empty dict is used.
    metadata_ = header_.attr("pop")(kMetadataKey, py::dict());
  } catch (...) {
    close();
    throw;
  }
}

const std::string* TorchBundle::file_name() const {
  return payload_name(mapping_);
}

bool TorchBundle::contains(const py::handle& name) const {
  // PyDict_Contains returns -1 when it fails (for instance for an unhashable name) and leaves the
  // Python error pending, which is raised again here; 1 means found.
  const int found = PyDict_Contains(header_.ptr(), name.ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

py::object TorchBundle::read(const py::object& name, const py::handle* index) const {
  // An unknown name raises KeyError here, before any other work.
  py::object entry = header_[name];
  const std::string* file = file_name();
  // The table is looked up on the class at each call, so a change to
  // TorchSafetensorsBundle._DTYPES from Python changes which codes read.
  py::object table = py::type::of<TorchBundle>().attr("_DTYPES");
  const TorchType type = noting_file(FilePart::kSafetensorsHeader, file, [&] {
    return torch_type(torch_, table, entry_dtype(name, entry));
  });
  HeldBuffer bytes(mapping_);
  const TensorLayout layout = noting_file(FilePart::kSafetensorsHeader, file, [&] {
    // Checked first so that the unsigned subtraction below cannot wrap around when the buffer is
    // now shorter than the header's end.
    if (data_start_ > bytes.size()) throw Error::value("invalid safetensors header");
    return check_tensor_layout(name, entry, entry_dtype(name, entry), type.item_size,
                               bytes.size() - data_start_);
  });

  // Without an index, the whole tensor is one run: with data_start_ 1000, begin 64 and end 192,
  // that is offset 1064 and length 128, with count 1 (stride is not used for a single run).
  std::vector<Py_ssize_t> shape = layout.shape;
  std::size_t offset = data_start_ + layout.begin;
  std::size_t length = layout.end - layout.begin;
  std::size_t stride = length;
  std::size_t count = 1;
  if (index != nullptr) {
    std::optional<Py_ssize_t> rows;
    // A tensor with an empty shape passes no row count to select_rows.
    if (!shape.empty()) rows = shape[0];
    const RowSelection picked = select_rows(*index, rows);
    // row_size is the number of bytes in one first-dimension row: a float32 tensor of shape [4, 3]
    // has length 48 and row_size 12; a tensor with zero rows gets 0 instead of a division by zero.
    const std::size_t row_size = shape[0] == 0 ? 0 : length / static_cast<std::size_t>(shape[0]);
    // The picked rows become count runs of one row each: rows 1:4:2 of the [4, 3] example give
    // start 1, step 2 and count 2, so the offset moves by 12 and the stride is 24.
    offset += picked.start * row_size;
    length = row_size;
    stride = picked.step * row_size;
    count = picked.count;
    // A selection that keeps the dimension sets it to the number of picked rows; otherwise the
    // first dimension is removed, so the tensor has the remaining shape.
    if (picked.keeps_dimension) {
      shape[0] = static_cast<Py_ssize_t>(count);
    } else {
      shape.erase(shape.begin());
    }
  }
  // Memory of tensors the caller has already dropped goes back before the next is made, so
  // a stream holds about one tensor at a time.
  if (length * count >= kHintedCopyFrom) release_free_heap_memory();
  py::object tensor = copy_runs(torch_, type, shape, bytes, offset, length, stride, count);
  // The copy is always made in a CPU tensor first; the move to another device is a second step.
  if (is_other_device(device_)) return tensor.attr("to")(device_);
  return tensor;
}

void TorchBundle::close() {
  // None is put into `context_` before the payload closes, so a second call, `__del__` after
  // close(), or the destructor sees None and closes nothing.
  py::object taken = std::exchange(context_, py::none());
  if (Payload* payload = payload_of(taken)) payload->close();
}

void TorchBundle::register_type(py::module_& module) {
  register_tensor_slice(module);

  // One default, "cpu", serves both the class signature and the constructor.
  const py::arg_v device = py::arg("device") = "cpu";
  const std::string doc = signed_doc(
      "TorchSafetensorsBundle", Callable::kFunction,
      "A lazy, safetensors-like view of a safetensors checkpoint mapped in memory.\n\n"
      "bundle_path is a checkpoint file or a model bundle (a directory, or a .vlmodel manifest "
      "file). Only the header is read when the view is made; get_tensor and get_slice(name)[rows] "
      "copy one tensor, or some of its rows, into memory that torch owns, so a large model can be "
      "streamed without a copy of the whole file. Tensors are moved to device unless it is "
      "\"cpu\".\n\n"
      "The view holds the mapping until close(), or the end of a with block; tensors already "
      "returned stay valid after it. len(view), name in view and iteration go over the tensor "
      "names, in the order of keys().",
      py::arg("bundle_path"), device);
  py::class_<TorchBundle> cls(module, "TorchSafetensorsBundle", doc.c_str());
  // Set on the class, where read looks it up at each call.
  cls.attr("_DTYPES") = torch_dtype_table();

  def_constructor(
      cls, py::init<const py::object&, py::object>(),
      "Opens the payload and parses its header. Raises ValueError \"Torch bundle "
      "requires a safetensors payload\" when the payload's name does not end in "
      "\".safetensors\", ValueError or a JSON error (with a note naming the file) for a "
      "malformed header, OSError when the file cannot be read. Closes the payload "
      "before any of these leaves.",
      py::arg("bundle_path"), device);
  def_method(cls, "keys", &TorchBundle::keys,
             "Returns a new list of the tensor names, in header order (never \"__metadata__\").");
  def_method(cls, "metadata", &TorchBundle::metadata,
             "Returns the header's \"__metadata__\" object, or an empty dict when it has none.");
  // The Python self is passed rather than the C++ object, so the slice can hold a reference that
  // keeps the bundle alive.
  def_method(
      cls, "get_slice",
      [](const py::object& self, const py::object& name) { return make_tensor_slice(self, name); },
      "Returns a slice object of tensor name: get_shape() and get_dtype() read the header only; "
      "slice[a:b] (or slice[i]) copies just those rows of the first dimension. Raises KeyError "
      "for an unknown name, ValueError for a malformed shape.",
      py::arg("name"));
  def_method(
      cls, "get_tensor",
      [](const TorchBundle& self, const py::object& name) { return self.read(name, nullptr); },
      "Returns tensor name as a new torch tensor that owns its memory: one copy from the "
      "mapping, moved to device unless it is \"cpu\". Raises KeyError for an unknown name, "
      "ValueError \"unsupported Torch vlmodel dtype: \" and the code, ValueError for an entry "
      "whose offsets or shape do not fit the data (with a note naming the file), ValueError "
      "after close(), OSError when the file was cut short while mapped.",
      py::arg("name"));
  def_method(cls, "close", &TorchBundle::close,
             "Releases the mapping. Tensors already returned stay valid; a second call does "
             "nothing.");
  // `__del__` closes the view as well as the destructor, and close() tolerates the repeat.
  def_method(cls, "__del__", &TorchBundle::close, "Closes the view, as close() does.");
  def_context_manager(cls, "view");
  def_method(cls, "__len__", &TorchBundle::size, "Returns the number of tensors.");
  def_method(cls, "__contains__", &TorchBundle::contains,
             "Returns whether name is one of the tensor names.", py::arg("name"));
  def_method(
      cls, "__iter__", [](const TorchBundle& self) { return py::iter(self.keys()); },
      "Returns an iterator over the tensor names, in the order of keys().");

  cls.def_readonly("_torch", &TorchBundle::torch_, "The torch module.");
  cls.def_readonly("device", &TorchBundle::device_, "The device tensors are moved to.");
  cls.def_readonly("_context", &TorchBundle::context_,
                   "The open payload scope, or None once closed.");
  // Unlike the other fields, `_mapping` is writable; read uses whatever buffer it holds at the
  // time of the call.
  cls.def_readwrite("_mapping", &TorchBundle::mapping_,
                    "The buffer tensors are read from: the payload's mapping.");
  cls.def_readonly("_data_start", &TorchBundle::data_start_,
                   "Offset of the tensor data: 8 + the header length.");
  cls.def_readonly("_header", &TorchBundle::header_,
                   "The parsed header without \"__metadata__\": name -> entry.");
  cls.def_readonly("_metadata", &TorchBundle::metadata_,
                   "The \"__metadata__\" object, or an empty dict.");
}

}  // namespace orvex::vlmodel
