// Classes of the sixteen bytes of a vector register that the UTF-8 scans test,
// each a mask of 0x00 or 0xFF per byte, and counting the bytes a mask marks
// without a population-count instruction (the build targets every x86-64,
// which need not have one).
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

// Marks the continuation bytes (0x80 to 0xBF): as signed bytes, those below -64.
inline __m128i continuation_bytes(__m128i v) {
  return _mm_cmplt_epi8(v, _mm_set1_epi8(-64));
}

// Marks the ASCII white space other than the space: tab to carriage return.
inline __m128i control_white_space(__m128i v) {
  return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('\t' - 1)),
                       _mm_cmplt_epi8(v, _mm_set1_epi8('\r' + 1)));
}

// Marks the lead bytes of the white space past ASCII (0xC2, 0xE1 to 0xE3; see
// base::may_start_white_space), which the character decides.
inline __m128i white_space_lead_bytes(__m128i v) {
  return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2))),
                      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(0xE0))),
                                    _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xE4)))));
}

}  // namespace orvex::text

#endif
