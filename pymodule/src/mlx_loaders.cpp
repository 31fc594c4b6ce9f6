#include "mlx_loaders.h"

#include <string>
#include <vector>

#include "bundle_path.h"
#include "error.h"
#include "file_errors.h"
#include "held_buffer.h"
#include "payload_type.h"
#include "python_text.h"
#include "safetensors_layout.h"

namespace py = pybind11;

namespace orvex::vlmodel {

namespace {

constexpr const char* kMixedAffineFormat = "velmont-mlx-mixed-affine-v1";

// Type code -> NumPy dtype; BF16 has no NumPy type and is widened separately.
py::dict mlx_dtype_table() {
  py::dict table;
  const char* const kPairs[][2] = {{"F64", "<f8"}, {"F32", "<f4"}, {"F16", "<f2"}, {"I64", "<i8"},
                                   {"I32", "<i4"}, {"I16", "<i2"}, {"I8", "i1"},   {"U8", "u1"},
                                   {"U16", "<u2"}, {"U32", "<u4"}, {"U64", "<u8"}, {"BOOL", "?"}};
  for (const auto& pair : kPairs) table[pair[0]] = pair[1];
  return table;
}

bool is_bf16(const py::handle& code) {
  return py::isinstance<py::str>(code) && code.cast<std::string>() == "BF16";
}

struct PlannedTensor {
  py::object name;
  py::object code;
  py::object dtype;  // the NumPy dtype, None for BF16
  TensorLayout layout;
};

// The type of every tensor first, then each layout.
std::vector<PlannedTensor> plan_tensors(const py::object& np, const HeldBuffer& bytes,
                                        const HeaderLocation& location) {
  const auto entries = tensor_entries(parse_header(bytes, location));
  py::dict table = mlx_dtype_table();
  for (const auto& [name, entry] : entries) {
    py::object code = entry_dtype(name, entry);
    if (!is_bf16(code) && !(py::isinstance<py::str>(code) && table.contains(code))) {
      throw Error::value("unsupported in-memory MLX safetensors dtype: " + utf8_text(code));
    }
  }
  std::vector<PlannedTensor> plan;
  for (const auto& [name, entry] : entries) {
    py::object code = entry_dtype(name, entry);
    py::object dtype = is_bf16(code) ? py::none() : np.attr("dtype")(table[code]);
    const std::size_t item_size = dtype.is_none() ? 2 : dtype.attr("itemsize").cast<std::size_t>();
    plan.push_back(
        {name, code, dtype, check_tensor_layout(name, entry, code, item_size, location.data_size)});
  }
  return plan;
}

py::tuple as_tuple(const std::vector<Py_ssize_t>& shape) {
  py::tuple result(shape.size());
  for (std::size_t i = 0; i < shape.size(); ++i) result[i] = py::int_(shape[i]);
  return result;
}

}  // namespace

py::dict mlx_from_safetensors_mapping(const py::object& mapping) {
  py::module_::import("json");
  py::object mx = py::module_::import("mlx.core");
  py::object np = py::module_::import("numpy");

  HeldBuffer bytes(mapping);
  HeaderLocation location{};
  // Everything read from the header is checked before anything is made, so a bad tensor costs
  // no allocation.
  const std::vector<PlannedTensor> plan =
      noting_file(FilePart::kSafetensorsHeader, payload_name(mapping), [&] {
        location = locate_header(bytes);
        return plan_tensors(np, bytes, location);
      });

  py::dict result;
  py::list kept_views;
  for (const PlannedTensor& tensor : plan) {
    const std::size_t offset = location.data_start + tensor.layout.begin;
    const std::size_t length = tensor.layout.end - tensor.layout.begin;
    py::tuple shape = as_tuple(tensor.layout.shape);
    // NumPy and MLX read the mapping here, inside their own code: guarded as a whole.
    result[tensor.name] = bytes.read([&]() -> py::object {
      if (is_bf16(tensor.code)) {
        py::object words =
            np.attr("frombuffer")(mapping, py::arg("dtype") = "<u2", py::arg("count") = length / 2,
                                  py::arg("offset") = offset);
        // A bfloat16 is the top half of a float32, so widening is exact.
        py::object floats = (words.attr("astype")(np.attr("uint32")) << py::int_(16))
                                .attr("view")(np.attr("float32"))
                                .attr("reshape")(shape);
        return mx.attr("array")(floats).attr("astype")(mx.attr("bfloat16"));
      }
      const py::object& dtype = tensor.dtype;
      py::object view =
          np.attr("frombuffer")(
                mapping, py::arg("dtype") = dtype,
                py::arg("count") = length / dtype.attr("itemsize").cast<std::size_t>(),
                py::arg("offset") = offset)
              .attr("reshape")(shape);
      kept_views.append(view);
      return mx.attr("array")(view);
    });
  }
  // MLX may copy lazily: finish every copy while the mapping is still there.
  bytes.read([&] { mx.attr("eval")(*py::list(result.attr("values")())); });
  kept_views.attr("clear")();
  return result;
}

py::object load_mlx_safetensors(const py::object& bundle_path) {
  PayloadScope scope(bundle_path);
  if (!scope.payload().name().ends_with(".safetensors")) {
    throw Error::value("MLX memory loader requires a safetensors payload");
  }
  py::dict weights = mlx_from_safetensors_mapping(scope.object());
  HeldBuffer bytes(scope.object());
  py::dict header = noting_file(FilePart::kSafetensorsHeader, &scope.payload().name(),
                                [&] { return parse_header(bytes, locate_header(bytes)); });
  py::object metadata = header.attr("get")(kMetadataKey, py::dict());
  if (py::isinstance<py::dict>(metadata) &&
      metadata.attr("get")("format").equal(py::str(kMixedAffineFormat))) {
    return py::module_::import("mlx_mixed_affine").attr("wrap_weights_metadata")(weights, metadata);
  }
  return weights;
}

py::object load_mlx_checkpoint(const py::object& path) {
  py::object mx = py::module_::import("mlx.core");
  py::object bundle = py::module_::import("pathlib").attr("Path")(path);
  if (is_model_bundle(bundle)) return load_mlx_safetensors(bundle);
  return mx.attr("load")(py::str(bundle));
}

}  // namespace orvex::vlmodel
