// The safetensors type codes the loaders know, and the plan of every tensor of a header that a
// loader checks in full before it makes the first tensor. Shared by the PyTorch and MLX loaders.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "safetensors_layout.h"

namespace orvex::vlmodel {

// One type code: the torch dtype attribute and NumPy dtype that hold it (nullptr where none
// does), and its element size in bytes.
struct DtypeCode {
  const char* code;
  const char* torch_name;
  const char* numpy_name;  // BF16 has none: the MLX loader widens it itself
  std::size_t item_size;
};

// Returns every type code, in the order TorchSafetensorsBundle._DTYPES lists them; never fails.
std::span<const DtypeCode> dtype_codes();

// Returns the entry of `code`, or nullptr when `code` is not a str naming a known code. Fails
// only as Python's str conversion does.
const DtypeCode* find_dtype_code(const pybind11::handle& code);

// One tensor of a header, checked: its name, type code, element size and place in the data.
struct PlannedTensor {
  pybind11::object name;
  pybind11::object code;
  std::size_t item_size;
  TensorLayout layout;
};

// Returns the element size of type `code` for one loader; throws that loader's Error when the
// loader cannot hold the type.
using ItemSizeOf = std::function<std::size_t(const pybind11::handle& code)>;

// In which order a loader checks a header: each tensor's type and layout together, tensor by
// tensor, or every type first (so an unsupported type anywhere wins over a bad layout).
enum class CheckOrder { kTensorByTensor, kTypesFirst };

// Returns the plan of every tensor of `header` (tensor_entries order), each with the type
// `item_size_of` allows and its layout checked against `location` by check_tensor_layout
// (with `integer_offsets`, require_integer_offsets first). Throws what those throw, in
// `order`; allocates no tensor.
std::vector<PlannedTensor> plan_tensors(const pybind11::dict& header,
                                        const HeaderLocation& location,
                                        const ItemSizeOf& item_size_of, CheckOrder order,
                                        bool integer_offsets);

}  // namespace orvex::vlmodel
