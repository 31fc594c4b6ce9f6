#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vlmodel {

// The fixed length field before the JSON header.
inline constexpr std::size_t kLengthFieldSize = 8;

// The header member that describes no tensor.
inline constexpr const char* kMetadataKey = "__metadata__";

// Where the header and the tensor data lie inside a payload.
struct HeaderLocation {
  std::size_t header_length;  // N, the JSON header's byte count
  std::size_t data_start;     // 8 + N
  std::size_t data_size;      // bytes after the header
};

// Returns the header location of a payload of `size` bytes. Throws value_error
// "invalid safetensors header" when fewer than 8 bytes exist, and a longer
// "invalid safetensors header: …" text when the header runs past the end.
HeaderLocation locate_header(const std::uint8_t* data, std::size_t size);

// Returns the header as a dict in file order (UTF-8 JSON via Python's json module). Throws
// value_error when it is not a JSON object; decoding and JSON errors propagate.
pybind11::dict parse_header(const std::uint8_t* data, const HeaderLocation& location);

// Returns entry["dtype"] of the tensor `name`; throws value_error when the entry is not an
// object or has no dtype.
pybind11::object entry_dtype(const pybind11::handle& name, const pybind11::handle& entry);

// A tensor's place in the data section, checked against it.
struct TensorLayout {
  std::vector<Py_ssize_t> shape;
  std::size_t begin;  // relative to the data start
  std::size_t end;    // exclusive
};

// Returns the layout of the tensor `name`, whose dtype `code` has `item_size` bytes. Throws
// value_error unless the shape is a list of non-negative integers, `data_offsets` are two
// integers with 0 <= begin <= end <= data_size, and end - begin equals the element count
// times `item_size`.
TensorLayout check_tensor_layout(const pybind11::handle& name, const pybind11::handle& entry,
                                 const pybind11::handle& code, std::size_t item_size,
                                 std::size_t data_size);

// Throws value_error unless the members of entry["data_offsets"] (when it is a list) are JSON
// integers, as the file format writes them: no booleans, fractions or strings, which
// check_tensor_layout would convert.
void require_integer_offsets(const pybind11::handle& name, const pybind11::handle& entry);

// Returns entry["shape"] checked as a list of non-negative integers; throws value_error
// when the entry is not an object or the shape is malformed.
pybind11::list checked_shape(const pybind11::handle& name, const pybind11::handle& entry);

}  // namespace vlmodel
