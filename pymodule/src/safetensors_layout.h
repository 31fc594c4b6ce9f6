// The safetensors layout read in place: where the header lies, the header itself, and each
// tensor entry checked against the bytes that follow it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "held_buffer.h"

namespace orvex::vlmodel {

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

// Returns the header location of the safetensors bytes `bytes`. Throws Error (ValueError)
// "invalid safetensors header" when fewer than 8 bytes exist, and a longer
// "invalid safetensors header: …" text when the header runs past the end; Error (OSError) when
// a mapped file changed under the read.
HeaderLocation locate_header(const HeldBuffer& bytes);

// Returns the header of `bytes` as a dict in file order (UTF-8 JSON via Python's json module).
// Throws Error (ValueError) when it is not a JSON object, Error (OSError) when a mapped file
// changed under the read; decoding and JSON errors propagate.
pybind11::dict parse_header(const HeldBuffer& bytes, const HeaderLocation& location);

// Returns the (name, entry) pairs of the header's tensors in file order: every member but
// "__metadata__". Never fails.
std::vector<std::pair<pybind11::object, pybind11::object>> tensor_entries(
    const pybind11::dict& header);

// Returns entry["dtype"] of the tensor `name`; throws Error (ValueError) when the entry is not an
// object or has no dtype.
pybind11::object entry_dtype(const pybind11::handle& name, const pybind11::handle& entry);

// A tensor's place in the data section, checked against it.
struct TensorLayout {
  std::vector<Py_ssize_t> shape;
  std::size_t begin;  // relative to the data start
  std::size_t end;    // exclusive
};

// Returns the layout of the tensor `name`, whose dtype `code` has `item_size` bytes. Throws
// Error (ValueError) unless the shape is a list of non-negative integers, `data_offsets` are two
// integers with 0 <= begin <= end <= data_size, and end - begin equals the element count
// times `item_size`.
TensorLayout check_tensor_layout(const pybind11::handle& name, const pybind11::handle& entry,
                                 const pybind11::handle& code, std::size_t item_size,
                                 std::size_t data_size);

// Throws Error (ValueError) unless the members of entry["data_offsets"] (when it is a list) are
// JSON integers, as the file format writes them: no booleans, fractions or strings, which
// check_tensor_layout would convert.
void require_integer_offsets(const pybind11::handle& name, const pybind11::handle& entry);

// Returns entry["shape"] checked as a list of non-negative integers; throws Error (ValueError)
// when the entry is not an object or the shape is malformed.
pybind11::list checked_shape(const pybind11::handle& name, const pybind11::handle& entry);

}  // namespace orvex::vlmodel
