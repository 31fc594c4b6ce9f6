#include "base/white_space.h"

#include "base/dcheck.h"

namespace orvex::base {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

size_t utf8_sequence_at(std::string_view s, size_t i) {
  ORVEX_DCHECK(i < s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  const unsigned char c = p[i];
  if (c < 0x80) return 1;
  // By the well-formed byte sequences: the lead byte bounds the second byte (no
  // overlong forms, surrogates or values past U+10FFFF), and every later byte
  // is a continuation byte.
  auto continuation = [&](size_t k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
  auto second_in = [&](unsigned char lo, unsigned char hi) {
    return i + 1 < n && p[i + 1] >= lo && p[i + 1] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return continuation(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const bool second = c == 0xE0   ? second_in(0xA0, 0xBF)
                        : c == 0xED ? second_in(0x80, 0x9F)
                                    : continuation(1);
    return second && continuation(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const bool second = c == 0xF0   ? second_in(0x90, 0xBF)
                        : c == 0xF4 ? second_in(0x80, 0x8F)
                                    : continuation(1);
    return second && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

namespace {

// Returns whether the ASCII byte `c` (< 0x80) is white space: tab to carriage return, space.
// Ids and settings are nearly always ASCII at their ends, so this answers without decoding.
inline bool ascii_white_space(unsigned char c) {
  ORVEX_DCHECK(c < 0x80);
  return c == 0x20 || (c >= 0x09 && c <= 0x0D);
}

}  // namespace

size_t white_space_at(std::string_view s, size_t i) {
  ORVEX_DCHECK(i < s.size());
  const auto first = static_cast<unsigned char>(s[i]);
  if (first < 0x80) return ascii_white_space(first) ? 1 : 0;
  const size_t length = utf8_sequence_at(s, i);
  if (length == 0) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + i);
  char32_t c = length == 1 ? p[0] : p[0] & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) c = (c << 6) | (p[k] & 0x3F);
  return is_white_space(c) ? length : 0;
}

namespace {

// Returns the byte length of the white-space character ending at `end` (> 0), or 0.
size_t white_space_before(std::string_view s, size_t end) {
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
  }
  const size_t length = white_space_at(s, start);
  return start + length == end ? length : 0;
}

}  // namespace

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    const auto last = static_cast<unsigned char>(s[end - 1]);
    if (last < 0x80) {
      // An ASCII byte ends a character by itself, whatever stands before it.
      if (!ascii_white_space(last)) break;
      --end;
      continue;
    }
    const size_t w = white_space_before(s, end);
    if (w == 0) break;
    end -= w;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const auto first = static_cast<unsigned char>(s[begin]);
    if (first < 0x80) {
      if (!ascii_white_space(first)) break;
      ++begin;
      continue;
    }
    const size_t w = white_space_at(s, begin);
    if (w == 0) break;
    begin += w;
  }
  return trim_end(s.substr(begin));
}

}  // namespace orvex::base
