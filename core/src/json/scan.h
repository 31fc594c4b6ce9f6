// Byte scanning shared by the checking parser and the readers of checked text:
// finding where a run of plain string bytes ends, and stepping over white
// space, strings, numbers and whole values of text already known to be valid
// JSON. The readers of checked text raise no errors: the parser proved the
// text well formed before any of them runs.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvex::json::scan {

// Returns a word with the high bit set in each byte of `word` that ends a plain
// run of string text (a quote, a backslash or a control character). Bytes above
// the first such byte may be marked wrongly; the lowest mark is always exact.
inline uint64_t run_stops(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  auto zero_bytes = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
  return below_space | zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\'));
}

// Returns the index of the first byte marked in `marks` (nonzero, high bits of
// bytes), as the word was read from memory.
inline size_t first_marked_byte(uint64_t marks) {
  static_assert(std::endian::native == std::endian::little ||
                std::endian::native == std::endian::big);
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(marks)) / 8;
  }
}

// Returns the position of the first byte in [p, end) that ends a plain run of
// string text (a quote, a backslash or a control character) or, with
// `kStopPastAscii`, is past ASCII; `end` when none does.
template <bool kStopPastAscii>
inline const char* run_end(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // As signed bytes, the controls and every byte past ASCII are below the
    // space; as unsigned ones, only the controls are at most 0x1F.
    const __m128i low = kStopPastAscii ? _mm_cmplt_epi8(v, _mm_set1_epi8(' '))
                                       : _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), low);
    if (const int mask = _mm_movemask_epi8(stops)) {
      return p + std::countr_zero(static_cast<unsigned>(mask));
    }
    p += 16;
  }
#endif
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if (const uint64_t stops = run_stops(word) | (kStopPastAscii ? word & kHighs : 0)) {
      return p + first_marked_byte(stops);
    }
    p += 8;
  }
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || (kStopPastAscii && c >= 0x80)) break;
    ++p;
  }
  return p;
}

// Returns the position of the first quote, backslash or control character in
// [p, end), or `end`.
inline const char* end_of_run(const char* p, const char* end) {
  return run_end<false>(p, end);
}

// Returns the byte that the escape of one letter `\\e` stands for, or '\\0' when
// `e` names no such escape (`u` included, whose four digits follow).
inline char simple_escape(char e) {
  switch (e) {
    case '"':
    case '\\':
    case '/':
      return e;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return '\0';
  }
}

inline bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Returns the first byte at or after `p` that is not JSON white space.
inline const char* skip_space(const char* p, const char* end) {
  while (p < end && is_json_space(*p)) ++p;
  return p;
}

// In checked text: returns the byte just after the string whose opening quote is at `p`.
inline const char* string_end(const char* p, const char* end) {
  ++p;
  while (true) {
    p = end_of_run(p, end);
    if (p >= end || *p == '"') return p + 1;
    p += 2;  // a backslash and the byte it escapes; \uXXXX digits are plain bytes
  }
}

// In checked text: returns the byte just after the number that starts at `p`.
inline const char* number_end(const char* p, const char* end) {
  while (p < end) {
    const char c = *p;
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') {
      ++p;
    } else {
      break;
    }
  }
  return p;
}

// In checked text: returns the byte just after the array or object that opens at `p`.
inline const char* container_end(const char* p, const char* end) {
  size_t depth = 0;
  while (p < end) {
    const char c = *p;
    if (c == '"') {
      p = string_end(p, end);
      continue;
    }
    if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (--depth == 0) return p + 1;
    }
    ++p;
  }
  return p;
}

// In checked text: returns the byte just after the value that starts at `p`.
inline const char* value_end(const char* p, const char* end) {
  switch (*p) {
    case '"':
      return string_end(p, end);
    case '[':
    case '{':
      return container_end(p, end);
    case 't':
    case 'n':
      return p + 4;
    case 'f':
      return p + 5;
    default:
      return number_end(p, end);
  }
}

// In checked text: returns the value of the four hex digits at `h`.
inline uint32_t hex4(const char* h) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = h[i];
    v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

// Encodes one scalar value as UTF-8 into `buf`; returns its length.
inline size_t encode_utf8(char32_t c, char* buf) {
  if (c < 0x80) {
    buf[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (c >> 6));
    buf[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (c >> 12));
    buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  buf[0] = static_cast<char>(0xF0 | (c >> 18));
  buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  buf[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// In checked text: decodes the escape at `p` (a backslash) into `buf` (room
// for 4 bytes); returns the decoded length and moves `p` past the escape.
inline size_t decode_escape(const char*& p, char* buf) {
  const char e = p[1];
  p += 2;
  if (const char byte = simple_escape(e)) {
    buf[0] = byte;
    return 1;
  }
  // Checked text holds no other escape than \uXXXX, a surrogate pair as two.
  uint32_t cp = hex4(p);
  p += 4;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    const uint32_t low = hex4(p + 2);
    p += 6;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  return encode_utf8(static_cast<char32_t>(cp), buf);
}

}  // namespace orvex::json::scan
