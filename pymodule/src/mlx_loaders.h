// The MLX loaders: safetensors bytes parsed in place into MLX arrays, from any buffer or from a
// checkpoint's mapping.
#pragma once

#include <pybind11/pybind11.h>

namespace orvex::vlmodel {

// Returns a dict name -> MLX array for the safetensors bytes of `mapping` (any buffer), each
// read through a zero-copy NumPy view and copied once by MLX. Raises ValueError "invalid
// safetensors header" for fewer than 8 bytes, "unsupported in-memory MLX safetensors dtype: "
// and the code before any array is made, and "invalid safetensors header: …" for a header
// whose lengths, offsets or shapes do not fit the bytes; raises OSError when `mapping` is a
// payload whose file changes under the mapping.
pybind11::dict mlx_from_safetensors_mapping(const pybind11::object& mapping);

// Returns the MLX weights of a safetensors payload, passed through
// mlx_mixed_affine.wrap_weights_metadata when its metadata format asks for it. Raises
// ValueError "MLX memory loader requires a safetensors payload" for another payload kind, and
// OSError when the file cannot be mapped or changes under the mapping.
pybind11::object load_mlx_safetensors(const pybind11::object& bundle_path);

// Returns load_mlx_safetensors(path) for a model bundle, else mlx.core.load(str(path)).
// Fails as those do.
pybind11::object load_mlx_checkpoint(const pybind11::object& path);

}  // namespace orvex::vlmodel
