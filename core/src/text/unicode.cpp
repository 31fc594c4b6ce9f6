#include "text/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "base/white_space.h"
#include "text/byte_classes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvex::text {

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII, the bulk of most requests, are checked eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    const size_t length = base::utf8_sequence_at(s, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

char32_t next_scalar(std::string_view s, size_t& i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  i += len;
  if (i > s.size()) i = s.size();
  return cp;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// Returns the first position at or after `i` where collapsing may change `s`: a
// byte that may start white space other than a space, or a space followed by
// one that may (single spaces between other characters stay as they are).
size_t next_to_collapse(std::string_view s, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
#if defined(__SSE2__)
  // Sixteen bytes and the byte after them at a time (see base::may_start_white_space).
  const auto may_start = [](__m128i v) {  // the space aside
    return _mm_or_si128(control_white_space(v), white_space_lead_bytes(v));
  };
  const __m128i space = _mm_set1_epi8(' ');
  while (i + 17 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i v_space = _mm_cmpeq_epi8(v, space);
    const __m128i next_may = _mm_or_si128(may_start(next), _mm_cmpeq_epi8(next, space));
    const __m128i stops = _mm_or_si128(may_start(v), _mm_and_si128(v_space, next_may));
    if (const int mask = _mm_movemask_epi8(stops)) {
      return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
    i += 16;
  }
#endif
  for (; i < n; ++i) {
    if (!base::may_start_white_space(p[i])) continue;
    if (p[i] != ' ' || i + 1 == n || base::may_start_white_space(p[i + 1])) return i;
  }
  return n;
}

}  // namespace

std::string collapse_whitespace(std::string_view s) {
  s = base::trim(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t j = next_to_collapse(s, i);
    out.append(s.data() + i, j - i);
    if (j >= s.size()) break;
    // A run of white space starts at j, or a character that only shares a first byte with some.
    size_t k = j;
    while (k < s.size()) {
      const size_t w = base::white_space_at(s, k);
      if (w == 0) break;
      k += w;
    }
    if (k == j) {
      k = j + std::max<size_t>(base::utf8_sequence_at(s, j), 1);
      out.append(s.data() + j, k - j);
    } else if (k < s.size()) {
      out += ' ';
    }
    i = k;
  }
  return out;
}

namespace {

// Returns how many of the sixteen bytes at `p` start a character (are no continuation byte).
#if defined(__SSE2__)
size_t starts_in_block(const unsigned char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return 16 - count_marked_bytes(continuation_bytes(v));
}
#endif

}  // namespace

size_t char_count(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = 0;
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= s.size(); i += 16) n += starts_in_block(p + i);
#endif
  for (; i < s.size(); ++i) n += (p[i] & 0xC0) != 0x80;
  return n;
}

std::string_view prefix_chars(std::string_view s, size_t n) {
  // The prefix ends where character n + 1 starts.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t count = 0;
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= s.size(); i += 16) {
    const size_t starts = starts_in_block(p + i);
    if (count + starts > n) break;
    count += starts;
  }
#endif
  for (; i < s.size(); ++i) {
    if ((p[i] & 0xC0) == 0x80) continue;
    if (count == n) return s.substr(0, i);
    ++count;
  }
  return s;
}

namespace {

// Appends the full lower-case mapping of `s` by ICU's root locale.
void append_lower_by_icu(std::string& out, std::string_view s) {
  // ICU only for non-ASCII text, so that plain requests never load its data.
  UErrorCode status = U_ZERO_ERROR;
  static UCaseMap* map = ucasemap_open("", 0, &status);
  // ICU reports running out of memory as a status: it must fail like any other
  // allocation, not pass the text through unchanged.
  if (map == nullptr) throw std::bad_alloc();
  const size_t at = out.size();
  out.resize(at + s.size() + 16);
  status = U_ZERO_ERROR;
  int32_t len = ucasemap_utf8ToLower(map, out.data() + at, static_cast<int32_t>(s.size() + 16),
                                     s.data(), static_cast<int32_t>(s.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(at + static_cast<size_t>(len));
    status = U_ZERO_ERROR;
    len = ucasemap_utf8ToLower(map, out.data() + at, len, s.data(), static_cast<int32_t>(s.size()),
                               &status);
  }
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  if (U_FAILURE(status)) {
    out.resize(at);
    out.append(s);
    return;
  }
  out.resize(at + static_cast<size_t>(len));
}

// Lowers the ASCII capital letters of `p` (`n` bytes) where they stand.
void lower_ascii_letters(char* p, size_t n) {
  size_t k = 0;
#if defined(__SSE2__)
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const __m128i capital = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                                          _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k),
                     _mm_add_epi8(v, _mm_and_si128(capital, _mm_set1_epi8('a' - 'A'))));
  }
#endif
  for (; k < n; ++k) {
    if (p[k] >= 'A' && p[k] <= 'Z') p[k] = static_cast<char>(p[k] - 'A' + 'a');
  }
}

// Returns the length of the character at byte `i` of `s` when lower-casing
// leaves it as it is, else 0 (also for bytes that are no well-formed UTF-8).
size_t unchanged_by_lower_casing_at(std::string_view s, size_t i) {
  const size_t length = base::utf8_sequence_at(s, i);
  if (length == 0) return 0;
  size_t at = i;
  return u_hasBinaryProperty(static_cast<UChar32>(next_scalar(s, at)),
                             UCHAR_CHANGES_WHEN_LOWERCASED)
             ? 0
             : length;
}

}  // namespace

std::string to_lower(std::string_view s) {
  // Of the root locale's mappings only the final sigma looks at the characters
  // around it: without a capital sigma every character maps on its own, so
  // ASCII is mapped here, characters that stay are copied, and only runs of
  // characters that change go to ICU.
  if (s.find("\xCE\xA3") != std::string_view::npos) {
    std::string out;
    append_lower_by_icu(out, s);
    return out;
  }
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    // The longest run of ASCII and of U+4000 to U+9FFF (which have no case) is
    // copied at once, its capital letters lowered where they stand.
    size_t j = i;
    while (j < n) {
#if defined(__SSE2__)
      if (j + 16 <= n &&
          _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j))) == 0) {
        j += 16;  // sixteen ASCII bytes
        continue;
      }
#endif
      if (p[j] < 0x80) {
        ++j;
      } else if (p[j] >= 0xE4 && p[j] <= 0xE9 && j + 2 < n && (p[j + 1] & 0xC0) == 0x80 &&
                 (p[j + 2] & 0xC0) == 0x80) {
        j += 3;
      } else {
        break;
      }
    }
    if (j > i) {
      const size_t at = out.size();
      out.append(s.data() + i, j - i);
      lower_ascii_letters(out.data() + at, j - i);
      i = j;
      continue;
    }
    if (const size_t same = unchanged_by_lower_casing_at(s, i)) {
      out.append(s.data() + i, same);
      i += same;
      continue;
    }
    // A run of characters that change, mapped by ICU in one call.
    j = i + std::max<size_t>(base::utf8_sequence_at(s, i), 1);
    while (j < n && p[j] >= 0x80 && unchanged_by_lower_casing_at(s, j) == 0) {
      j += std::max<size_t>(base::utf8_sequence_at(s, j), 1);
    }
    append_lower_by_icu(out, s.substr(i, j - i));
    i = j;
  }
  return out;
}

bool contains_cjk_ideograph(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // Every scalar of the range takes three bytes led by E4..E9.
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0xE4 || lead > 0xE9) {
      ++i;
      continue;
    }
    if (is_cjk_ideograph(next_scalar(s, i))) return true;
  }
  return false;
}

}  // namespace orvex::text
