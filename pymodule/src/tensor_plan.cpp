/*
 * Holds the table of safetensors type codes and builds the fully checked plan of a header's
 * tensors. plan_tensors asks the loader's item_size_of for each tensor's type and, when asked,
 * requires JSON-integer offsets. It then checks each layout against the data section before any
 * tensor is made.
 */
#include "tensor_plan.h"

#include <string>

namespace py = pybind11;

namespace orvex::vlmodel {

namespace {

constexpr DtypeCode kDtypeCodes[] = {
    {"F64", "float64", "<f8", 8},     {"F32", "float32", "<f4", 4}, {"F16", "float16", "<f2", 2},
    {"BF16", "bfloat16", nullptr, 2}, {"I64", "int64", "<i8", 8},   {"I32", "int32", "<i4", 4},
    {"I16", "int16", "<i2", 2},       {"I8", "int8", "i1", 1},      {"U8", "uint8", "u1", 1},
    {"U16", nullptr, "<u2", 2},       {"U32", nullptr, "<u4", 4},   {"U64", nullptr, "<u8", 8},
    {"BOOL", "bool", "?", 1},
};

}  // namespace

std::span<const DtypeCode> dtype_codes() {
  return kDtypeCodes;
}

// A non-str code such as a number or null returns nullptr without conversion. Lookup is a linear
// scan of the 13 entries.
const DtypeCode* find_dtype_code(const py::handle& code) {
  if (!py::isinstance<py::str>(code)) return nullptr;
  const std::string text = code.cast<std::string>();
  for (const DtypeCode& entry : kDtypeCodes) {
    if (text == entry.code) return &entry;
  }
  return nullptr;
}

std::vector<PlannedTensor> plan_tensors(const py::dict& header, const HeaderLocation& location,
                                        const ItemSizeOf& item_size_of, CheckOrder order,
                                        bool integer_offsets) {
  const auto entries = tensor_entries(header);
  if (order == CheckOrder::kTypesFirst) {
    // This pass only raises type errors early. Its sizes are discarded and recomputed in the loop
    // below.
    for (const auto& [name, entry] : entries) (void)item_size_of(entry_dtype(name, entry));
  }
  std::vector<PlannedTensor> plan;
  plan.reserve(entries.size());
  for (const auto& [name, entry] : entries) {
    py::object code = entry_dtype(name, entry);
    const std::size_t item_size = item_size_of(code);
    // This must run before check_tensor_layout, whose int() conversion would accept fractions and
    // strings.
    if (integer_offsets) require_integer_offsets(name, entry);
    plan.push_back({name, code, item_size,
                    check_tensor_layout(name, entry, code, item_size, location.data_size)});
  }
  return plan;
}

}  // namespace orvex::vlmodel
