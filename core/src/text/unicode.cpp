#include "text/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "base/white_space.h"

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

std::string collapse_whitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending_space = false;
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (base::may_start_white_space(c)) {
      const size_t w = base::white_space_at(s, i);
      if (w > 0) {
        pending_space = !out.empty();
        i += w;
        continue;
      }
    }
    if (pending_space) out += ' ';
    pending_space = false;
    // This character is no white space; the bytes up to the next that may start
    // one are copied at once (a run never ends inside a character, since
    // continuation bytes start nothing).
    size_t j = i + std::max<size_t>(base::utf8_sequence_at(s, i), 1);
    while (j < s.size() && !base::may_start_white_space(static_cast<unsigned char>(s[j]))) ++j;
    out.append(s.data() + i, j - i);
    i = j;
  }
  return out;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string_view prefix_chars(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) next_scalar(s, i);
  return s.substr(0, i);
}

std::string to_lower(std::string_view s) {
  bool ascii = true;
  for (unsigned char c : s) ascii &= c < 0x80;
  if (ascii) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // ICU only for non-ASCII text, so that plain requests never load its data.
  UErrorCode status = U_ZERO_ERROR;
  static UCaseMap* map = ucasemap_open("", 0, &status);
  // ICU reports running out of memory as a status: it must fail like any other
  // allocation, not pass the text through unchanged.
  if (map == nullptr) throw std::bad_alloc();
  std::string out(s.size() + 16, '\0');
  status = U_ZERO_ERROR;
  int32_t len = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), s.data(),
                                     static_cast<int32_t>(s.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(len), '\0');
    status = U_ZERO_ERROR;
    len = ucasemap_utf8ToLower(map, out.data(), len, s.data(), static_cast<int32_t>(s.size()),
                               &status);
  }
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  if (U_FAILURE(status)) return std::string(s);
  out.resize(static_cast<size_t>(len));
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
