// Turning a model's output array into the normalized embedding vector.
#pragma once

#include <vector>

#include "runtime.h"

namespace orvex::clip {

// Returns the array's elements as doubles in linear storage order: float arrays are
// converted straight from their storage, other types element by element. Never fails.
std::vector<double> multiArrayToDoubles(const MultiArrayView& array);

// Returns `v` divided by its Euclidean norm; empty stays empty and a vector whose
// norm is not positive is returned unchanged. Never fails.
std::vector<double> l2Normalize(std::vector<double> v);

}  // namespace orvex::clip
