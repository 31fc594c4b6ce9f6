/*
 * Converts a model's output array to doubles and scales a vector to unit Euclidean length; the two
 * share no state.
 */
#include "embedding.h"

#include <cmath>
#include <cstring>

namespace orvex::clip {

Result<std::vector<double>> multiArrayToDoubles(const MultiArrayView& array) {
  ORVEX_CLIP_REQUIRE(array.holdsCount());
  std::vector<double> out(array.count);
  switch (array.type) {
    case ElementType::kFloat32: {
      const std::byte* p = array.storage.data();
      for (size_t i = 0; i < array.count; ++i, p += sizeof(float)) {
        float value;
        std::memcpy(&value, p, sizeof value);
        out[i] = value;
      }
      break;
    }
    case ElementType::kFloat64:
      // Skipped when empty: an empty vector's data() may be null, which memcpy must not receive
      // even for zero bytes.
      if (array.count > 0)
        std::memcpy(out.data(), array.storage.data(), array.count * sizeof(double));
      break;
    default:
      for (size_t i = 0; i < array.count; ++i) out[i] = array.element(i);
      break;
  }
  return out;
}

std::vector<double> l2Normalize(std::vector<double> v) {
  if (v.empty()) return v;
  double sumOfSquares = 0.0;
  for (const double x : v) sumOfSquares += x * x;
  // For {3, 4} the norm is 5, giving {0.6, 0.8}; an all-zero vector is returned as is rather than
  // divided by zero.
  const double norm = std::sqrt(sumOfSquares);
  if (norm <= 0.0) return v;
  for (double& x : v) x /= norm;
  return v;
}

}  // namespace orvex::clip
