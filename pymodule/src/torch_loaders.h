// The PyTorch loaders: the safetensors type table, one tensor copied out of a buffer, and the
// whole-checkpoint loaders for safetensors and pickle payloads.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "held_buffer.h"
#include "safetensors_layout.h"

namespace orvex::vlmodel {

// Type code -> name of the torch dtype attribute: TorchSafetensorsBundle._DTYPES.
pybind11::dict torch_dtype_table();

// A torch dtype and its element size in bytes.
struct TorchType {
  pybind11::object dtype;
  std::size_t item_size;
};

// Returns the torch type that `table` (code -> dtype name) gives the type code `code`. Throws
// Error (ValueError) "unsupported Torch vlmodel dtype: " and the code when the table has none.
TorchType torch_type(const pybind11::object& torch, const pybind11::handle& table,
                     const pybind11::handle& code);

// Returns a new tensor of `type` and `shape` holding `count` runs of `length` bytes of `bytes`,
// run i from offset + i * stride (each inside `bytes`), and nothing between them: one copy,
// into memory that torch owns. Lets the kernel drop the payload pages it read. Throws Error
// (OSError) when a mapped file changed under the copy; otherwise fails only as torch does.
pybind11::object copy_runs(const pybind11::object& torch, const TorchType& type,
                           const std::vector<Py_ssize_t>& shape, const HeldBuffer& bytes,
                           std::size_t offset, std::size_t length, std::size_t stride,
                           std::size_t count);

// Returns copy_runs of the whole tensor of `layout`, whose offsets count from `data_start`.
inline pybind11::object copy_tensor(const pybind11::object& torch, const TorchType& type,
                                    const TensorLayout& layout, const HeldBuffer& bytes,
                                    std::size_t data_start) {
  const std::size_t length = layout.end - layout.begin;
  return copy_runs(torch, type, layout.shape, bytes, data_start + layout.begin, length, length, 1);
}

// Returns a dict name -> torch tensor of a safetensors payload, moved to `device` unless it is
// "cpu". Every tensor is checked first as TorchSafetensorsBundle.get_tensor checks it, so a
// malformed header raises ValueError before anything is copied. With the safetensors package,
// safetensors.torch.load parses one copy of the whole payload; without it (the import fails),
// each tensor is copied once from the file, in header order. Raises ValueError "Torch memory
// loader requires a safetensors payload" for another payload kind, OSError when the file cannot
// be mapped or changes under the mapping; library errors pass.
pybind11::object load_torch_safetensors(const pybind11::object& bundle_path,
                                        const pybind11::object& device);

// Returns what torch.load (weights_only, map_location=`device`) makes of a copy of a .pt or
// .pth payload. Raises ValueError "Torch checkpoint bundle requires a .pt or .pth payload"
// for another payload kind, OSError when the file cannot be mapped or changes under the
// mapping; torch errors pass.
pybind11::object load_torch_checkpoint(const pybind11::object& bundle_path,
                                       const pybind11::object& device);

// Returns true when `device` differs from the text "cpu"; fails only as Python's != does.
bool is_other_device(const pybind11::object& device);

}  // namespace orvex::vlmodel
