/*
 * Reads the safetensors framing in place: an 8-byte length, the JSON header of that length, and
 * then the tensor data. locate_header bounds the header against the buffer, and parse_header
 * decodes it through Python's json module into a dict that keeps file order. The per-entry checks
 * then test each tensor's dtype, shape and data_offsets against the data size from HeaderLocation.
 * As a result, each accepted tensor lies inside the data section and spans exactly the bytes its
 * shape and item size need.
 */
#include "safetensors_layout.h"

#include <bit>
#include <cstring>
#include <limits>

#include "error.h"

namespace py = pybind11;

namespace orvex::vlmodel {

namespace {

static_assert(std::endian::native == std::endian::little,
              "tensor bytes are copied as stored, which is little-endian");

[[noreturn]] void invalid(const std::string& detail) {
  throw Error::value("invalid safetensors header: " + detail);
}

std::string tensor_label(const py::handle& name) {
  return "tensor " + py::repr(name).cast<std::string>();
}

// JSON true and false decode to bool, which Python treats as an int subclass, so they are excluded
// by name.
bool is_integer(const py::handle& value) {
  return py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value);
}

}  // namespace

HeaderLocation locate_header(const HeldBuffer& bytes) {
  const std::size_t size = bytes.size();
  if (size < kLengthFieldSize) throw Error::value("invalid safetensors header");
  std::uint64_t length = 0;
  // Copying into a local means the 64-bit field needs no alignment in the mapping.
  bytes.copy(0, sizeof length, &length);
  const std::size_t available = size - kLengthFieldSize;
  // The compare runs in 64 bits before any narrowing, so a huge length cannot wrap. For example, a
  // 100-byte payload allows a header of at most 92 bytes, which leaves a data_size of 0.
  if (length > available) {
    invalid("header length " + std::to_string(length) + " runs past the end of the " +
            std::to_string(size) + "-byte payload");
  }
  const auto header_length = static_cast<std::size_t>(length);
  return {header_length, kLengthFieldSize + header_length, available - header_length};
}

py::dict parse_header(const HeldBuffer& bytes, const HeaderLocation& location) {
  py::bytes raw = bytes.copy_bytes(kLengthFieldSize, location.header_length);
  // Invalid UTF-8 raises UnicodeDecodeError, which propagates unchanged.
  py::object text = raw.attr("decode")("utf-8");
  py::object header;
  try {
    header = py::module_::import("json").attr("loads")(text);
  } catch (py::error_already_set& error) {
    // The JSON parser recurses per nesting level; a hostile header runs out of stack
    // depth, which is a malformed header like any other, not an interpreter failure.
    if (!error.matches(PyExc_RecursionError)) throw;
    invalid("the header nests too deeply");
  }
  if (!py::isinstance<py::dict>(header)) invalid("the header is not a JSON object");
  return header;
}

std::vector<std::pair<py::object, py::object>> tensor_entries(const py::dict& header) {
  std::vector<std::pair<py::object, py::object>> entries;
  const py::str metadata_key(kMetadataKey);
  for (const auto& [name, entry] : header) {
    // Keys are compared as str, so only the exact "__metadata__" member is skipped.
    if (py::str(name).equal(metadata_key)) continue;
    entries.emplace_back(py::reinterpret_borrow<py::object>(name),
                         py::reinterpret_borrow<py::object>(entry));
  }
  return entries;
}

py::object entry_dtype(const py::handle& name, const py::handle& entry) {
  if (!py::isinstance<py::dict>(entry)) invalid(tensor_label(name) + " is not a JSON object");
  py::dict fields = py::reinterpret_borrow<py::dict>(entry);
  if (!fields.contains("dtype")) invalid(tensor_label(name) + " has no dtype");
  return fields["dtype"];
}

py::list checked_shape(const py::handle& name, const py::handle& entry) {
  if (!py::isinstance<py::dict>(entry)) invalid(tensor_label(name) + " is not a JSON object");
  py::dict fields = py::reinterpret_borrow<py::dict>(entry);
  // Each dimension must be a non-bool int in [0, PY_SSIZE_T_MAX], so the later cast to Py_ssize_t
  // cannot fail. An empty list passes and describes a scalar.
  if (fields.contains("shape") && py::isinstance<py::list>(fields["shape"])) {
    py::list shape = fields["shape"];
    bool valid = true;
    for (const py::handle dim : shape) {
      valid = valid && is_integer(dim) && dim.cast<py::int_>() >= py::int_(0) &&
              dim.cast<py::int_>() <= py::int_(std::numeric_limits<Py_ssize_t>::max());
    }
    if (valid) return shape;
  }
  // Reached for a missing shape, a shape that is not a list, or any bad dimension.
  invalid(tensor_label(name) + " needs a shape that is a list of non-negative integers");
}

void require_integer_offsets(const py::handle& name, const py::handle& entry) {
  if (!py::isinstance<py::dict>(entry)) invalid(tensor_label(name) + " is not a JSON object");
  py::dict fields = py::reinterpret_borrow<py::dict>(entry);
  // A missing or non-list data_offsets is left for check_tensor_layout to report.
  if (!fields.contains("data_offsets") || !py::isinstance<py::list>(fields["data_offsets"])) return;
  for (const py::handle offset : py::list(fields["data_offsets"])) {
    if (!is_integer(offset)) invalid(tensor_label(name) + " needs data_offsets of two integers");
  }
}

TensorLayout check_tensor_layout(const py::handle& name, const py::handle& entry,
                                 const py::handle& code, std::size_t item_size,
                                 std::size_t data_size) {
  TensorLayout layout{};
  // count starts at 1, so an empty shape counts as one element.
  std::size_t count = 1;
  bool addressable = true;
  py::list shape = checked_shape(name, entry);
  for (const py::handle dim : shape) {
    const auto extent = dim.cast<Py_ssize_t>();
    layout.shape.push_back(extent);
    // Once a product overflows, addressable stays false and the && skips later multiplications.
    // Every dimension is still pushed into layout.shape.
    addressable =
        addressable && !__builtin_mul_overflow(count, static_cast<std::size_t>(extent), &count);
  }
  std::size_t needed = 0;
  // For example, shape [3, 4] of F32 needs 3 * 4 * 4 = 48 bytes.
  if (!addressable || __builtin_mul_overflow(count, item_size, &needed)) {
    invalid(tensor_label(name) + " has shape " + py::str(shape).cast<std::string>() +
            ", too large to address");
  }

  py::dict fields = py::reinterpret_borrow<py::dict>(entry);
  py::object offsets = py::none();
  if (fields.contains("data_offsets")) offsets = fields["data_offsets"];
  if (!py::isinstance<py::list>(offsets) || py::len(offsets) != 2) {
    invalid(tensor_label(name) + " needs data_offsets of two integers");
  }
  // Offsets are converted the way int() converts them, then checked against the data.
  py::list pair = offsets;
  // int() also accepts floats and numeric strings, so 8.0 or "8" pass here unless
  // require_integer_offsets ran first.
  const auto as_int = [&](const py::handle& value) {
    try {
      return py::int_(py::reinterpret_borrow<py::object>(value));
    } catch (py::error_already_set& error) {
      // null, a list, "x", NaN or infinity: no integer at all.
      if (!error.matches(PyExc_TypeError) && !error.matches(PyExc_ValueError) &&
          !error.matches(PyExc_OverflowError)) {
        throw;
      }
      invalid(tensor_label(name) + " needs data_offsets of two integers");
    }
  };
  py::int_ begin = as_int(pair[0]);
  py::int_ end = as_int(pair[1]);
  const std::string span = "data_offsets [" + py::str(begin).cast<std::string>() + ", " +
                           py::str(end).cast<std::string>() + "]";
  const py::int_ limit(data_size);
  // The range is tested on Python ints before the cast, so a negative or huge offset cannot wrap
  // in size_t.
  if (begin < py::int_(0) || end < py::int_(0) || begin > limit || end > limit) {
    invalid(tensor_label(name) + " has " + span + " outside the " + std::to_string(data_size) +
            " bytes of tensor data");
  }
  layout.begin = begin.cast<std::size_t>();
  layout.end = end.cast<std::size_t>();
  if (layout.begin > layout.end) invalid(tensor_label(name) + " has reversed " + span);
  // For example, offsets [0, 40] for shape [3, 4] of F32 span 40 bytes but need 48, so the entry
  // is rejected.
  if (layout.end - layout.begin != needed) {
    invalid(tensor_label(name) + " spans " + std::to_string(layout.end - layout.begin) +
            " bytes but shape " + py::str(shape).cast<std::string>() + " of " +
            py::str(code).cast<std::string>() + " needs " + std::to_string(needed));
  }
  return layout;
}

}  // namespace orvex::vlmodel
