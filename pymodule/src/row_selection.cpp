#include "row_selection.h"

#include <string>

#include "error.h"

namespace py = pybind11;

namespace orvex::vlmodel {

// Turns an integer or slice on a tensor's first dimension into a start, step and count of rows, as
// Python does for sequences, but refuses steps below 1.
RowSelection select_rows(const py::handle& index, std::optional<Py_ssize_t> rows) {
  const bool is_slice = PySlice_Check(index.ptr()) != 0;
  if (!is_slice && PyIndex_Check(index.ptr()) == 0) {
    throw Error::type("a tensor slice is indexed on its first dimension by an integer or a slice");
  }
  // This follows the type test, so a bad index type on a 0-dim tensor is still a TypeError.
  if (!rows) throw Error::index("invalid index of a 0-dim tensor");
  if (is_slice) {
    Py_ssize_t start = 0, stop = 0, step = 0;
    if (PySlice_Unpack(index.ptr(), &start, &stop, &step) != 0) throw py::error_already_set();
    if (step < 1) throw Error::value("slice step must be positive");
    // The slice is clamped to the row count. For example, [2:100:3] over 10 rows gives start 2 and
    // count 3, which are rows 2, 5 and 8.
    const Py_ssize_t count = PySlice_AdjustIndices(*rows, &start, &stop, step);
    return {static_cast<std::size_t>(start), static_cast<std::size_t>(step),
            static_cast<std::size_t>(count), true};
  }
  Py_ssize_t row = PyNumber_AsSsize_t(index.ptr(), PyExc_IndexError);
  if (row == -1 && PyErr_Occurred()) throw py::error_already_set();
  const Py_ssize_t given = row;
  if (row < 0) row += *rows;
  if (row < 0 || row >= *rows) {
    throw Error::index("index " + std::to_string(given) +
                       " is out of bounds for dimension 0 with size " + std::to_string(*rows));
  }
  return {static_cast<std::size_t>(row), 1, 1, false};
}

}  // namespace orvex::vlmodel
