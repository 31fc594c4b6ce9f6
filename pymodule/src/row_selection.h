// The rows that an index on a tensor's first dimension picks, as Python indexes a sequence.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>

namespace orvex::vlmodel {

// Rows picked from a first dimension: start, start + step, ... (count of them).
struct RowSelection {
  std::size_t start;
  std::size_t step;  // at least 1
  std::size_t count;
  bool keeps_dimension;  // a slice keeps the first dimension; an integer drops it
};

// Returns the rows that `index` (an integer, anything with __index__, or a slice) picks from a
// first dimension of `rows` rows (nullopt for a tensor without dimensions). Throws Error
// (IndexError) for an integer out of range or any index without a dimension, Error (ValueError)
// for a slice step below 1, Error (TypeError) for any other index.
RowSelection select_rows(const pybind11::handle& index, std::optional<Py_ssize_t> rows);

}  // namespace orvex::vlmodel
