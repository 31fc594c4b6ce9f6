// The processor a compiled model was optimized for.
#pragma once

#include <string>

namespace orvex::clip {

// Returns the architecture and the instruction-set extensions this processor offers that
// the inference runtime picks kernels and memory layouts by, e.g. "x86_64 sse4.2 avx avx2
// fma". Two machines with the same text run the same optimized model. Never fails.
std::string processorSignature();

}  // namespace orvex::clip
