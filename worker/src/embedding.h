// Turning a model's output array into the normalized embedding vector.
#pragma once

#include <vector>

#include "runtime.h"
#include "worker_error.h"

namespace orvex::clip {

// Returns the array's elements as doubles in linear storage order: float arrays are
// converted straight from their storage, other types element by element. The array's
// storage must hold its count of elements (checked).
Result<std::vector<double>> multiArrayToDoubles(const MultiArrayView& array);

// Returns `v` divided by its Euclidean norm; empty stays empty and a vector whose
// norm is not positive is returned unchanged. Never fails.
std::vector<double> l2Normalize(std::vector<double> v);

}  // namespace orvex::clip
