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
#include "tensor_plan.h"

namespace py = pybind11;

namespace orvex::vlmodel {

namespace {

constexpr const char* kMixedAffineFormat = "velmont-mlx-mixed-affine-v1";

// The element size of `code` when MLX can hold it (every code NumPy has, and BF16 widened).
std::size_t mlx_item_size(const py::handle& code) {
  const DtypeCode* known = find_dtype_code(code);
  if (known == nullptr) {
    throw Error::value("unsupported in-memory MLX safetensors dtype: " + utf8_text(code));
  }
  return known->item_size;
}

py::tuple as_tuple(const std::vector<Py_ssize_t>& shape) {
  py::tuple result(shape.size());
  for (std::size_t i = 0; i < shape.size(); ++i) result[i] = py::int_(shape[i]);
  return result;
}

}  // namespace

namespace {

// The arrays of a safetensors buffer, and the header they were read by.
struct MlxArrays {
  py::dict arrays;
  py::dict header;
};

MlxArrays read_mlx_arrays(const py::object& mapping) {
  py::module_::import("json");
  py::object mx = py::module_::import("mlx.core");
  py::object np = py::module_::import("numpy");

  HeldBuffer bytes(mapping);
  HeaderLocation location{};
  py::dict header;
  // Everything read from the header is checked before anything is made, so a bad tensor costs
  // no allocation.
  const std::vector<PlannedTensor> plan =
      noting_file(FilePart::kSafetensorsHeader, payload_name(mapping), [&] {
        location = locate_header(bytes);
        header = parse_header(bytes, location);
        return plan_tensors(header, location, mlx_item_size, CheckOrder::kTypesFirst,
                            /*integer_offsets=*/false);
      });

  py::dict result;
  py::list kept_views;
  for (const PlannedTensor& tensor : plan) {
    const std::size_t offset = location.data_start + tensor.layout.begin;
    const std::size_t length = tensor.layout.end - tensor.layout.begin;
    const char* numpy_name = find_dtype_code(tensor.code)->numpy_name;
    py::tuple shape = as_tuple(tensor.layout.shape);
    // NumPy and MLX read the mapping here, inside their own code: guarded as a whole.
    result[tensor.name] = bytes.read([&]() -> py::object {
      if (numpy_name == nullptr) {  // BF16
        py::object words =
            np.attr("frombuffer")(mapping, py::arg("dtype") = "<u2", py::arg("count") = length / 2,
                                  py::arg("offset") = offset);
        // A bfloat16 is the top half of a float32, so widening is exact.
        py::object floats = (words.attr("astype")(np.attr("uint32")) << py::int_(16))
                                .attr("view")(np.attr("float32"))
                                .attr("reshape")(shape);
        return mx.attr("array")(floats).attr("astype")(mx.attr("bfloat16"));
      }
      py::object view =
          np.attr("frombuffer")(mapping, py::arg("dtype") = np.attr("dtype")(numpy_name),
                                py::arg("count") = length / tensor.item_size,
                                py::arg("offset") = offset)
              .attr("reshape")(shape);
      kept_views.append(view);
      return mx.attr("array")(view);
    });
  }
  // MLX may copy lazily: finish every copy while the mapping is still there.
  bytes.read([&] { mx.attr("eval")(*py::list(result.attr("values")())); });
  kept_views.attr("clear")();
  return {result, header};
}

}  // namespace

py::dict mlx_from_safetensors_mapping(const py::object& mapping) {
  return read_mlx_arrays(mapping).arrays;
}

py::object load_mlx_safetensors(const py::object& bundle_path) {
  PayloadScope scope(bundle_path);
  if (!scope.payload().name().ends_with(".safetensors")) {
    throw Error::value("MLX memory loader requires a safetensors payload");
  }
  // The header the arrays were read by: parsed once.
  MlxArrays loaded = read_mlx_arrays(scope.object());
  py::object metadata = loaded.header.attr("get")(kMetadataKey, py::dict());
  if (py::isinstance<py::dict>(metadata) &&
      metadata.attr("get")("format").equal(py::str(kMixedAffineFormat))) {
    return py::module_::import("mlx_mixed_affine")
        .attr("wrap_weights_metadata")(loaded.arrays, metadata);
  }
  return loaded.arrays;
}

py::object load_mlx_checkpoint(const py::object& path) {
  py::object mx = py::module_::import("mlx.core");
  py::object bundle = py::module_::import("pathlib").attr("Path")(path);
  if (is_model_bundle(bundle)) return load_mlx_safetensors(bundle);
  return mx.attr("load")(py::str(bundle));
}

}  // namespace orvex::vlmodel
