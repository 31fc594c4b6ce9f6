/*
 * Reads numeric model outputs one element at a time, widening each stored element type to double.
 */
#include "runtime.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/dcheck.h"

namespace orvex::clip {
namespace {

// memcpy reads from any byte alignment; element i starts at byte i * sizeof(T).
template <typename T>
T loadAt(std::span<const std::byte> storage, size_t i) {
  T value;
  std::memcpy(&value, storage.data() + i * sizeof(T), sizeof(T));
  return value;
}

double halfToDouble(uint16_t bits) {
  const int exponent = (bits >> 10) & 0x1F;
  const int mantissa = bits & 0x3FF;
  const double sign = (bits & 0x8000) ? -1.0 : 1.0;
  // 0x3C00 gives exponent 15 and mantissa 0, so ldexp(1024, -10) = 1.0; exponent 0 is subnormal,
  // mantissa * 2^-24.
  if (exponent == 0) return sign * std::ldexp(mantissa, -24);
  if (exponent == 31) return mantissa == 0 ? sign * INFINITY : NAN;
  return sign * std::ldexp(mantissa + 1024, exponent - 25);
}

}  // namespace

size_t elementBytes(ElementType type) {
  switch (type) {
    case ElementType::kFloat16:
      return 2;
    case ElementType::kFloat32:
    case ElementType::kInt32:
      return 4;
    case ElementType::kFloat64:
      return 8;
  }
  // Reached only for a value outside the four enumerators.
  return 4;
}

bool MultiArrayView::holdsCount() const {
  const size_t size = elementBytes(type);
  // Dividing instead of multiplying count by size cannot overflow: 10 bytes of float32 hold 2.
  return count <= storage.size() / size;
}

double MultiArrayView::element(size_t i) const {
  ORVEX_DCHECK(i < count && holdsCount());
  switch (type) {
    case ElementType::kFloat16:
      return halfToDouble(loadAt<uint16_t>(storage, i));
    case ElementType::kFloat32:
      return loadAt<float>(storage, i);
    case ElementType::kFloat64:
      return loadAt<double>(storage, i);
    case ElementType::kInt32:
      return loadAt<int32_t>(storage, i);
  }
  return 0.0;
}

}  // namespace orvex::clip
