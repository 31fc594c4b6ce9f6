// Counting the bytes a vector comparison marked, without a population-count
// instruction (the build targets every x86-64, which need not have one).
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace orvex::text {

// Returns how many of the sixteen bytes of `marks` (each 0x00 or 0xFF, as the
// comparisons give them) are set.
inline size_t count_marked_bytes(__m128i marks) {
  const __m128i sums = _mm_sad_epu8(_mm_and_si128(marks, _mm_set1_epi8(1)), _mm_setzero_si128());
  return static_cast<size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
}

}  // namespace orvex::text

#endif
