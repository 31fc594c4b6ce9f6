#include "text.h"

#include <cstdint>

namespace orvex::clip {
namespace {

bool isWhitespace(char32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  if (c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the scalar starting at s[i]; returns its length, or 0 when the bytes are not valid UTF-8.
size_t decodeAt(std::string_view s, size_t i, char32_t& out) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  size_t len;
  char32_t c;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  out = c;
  return len;
}

}  // namespace

std::string_view trimWhitespace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    char32_t c;
    const size_t len = decodeAt(s, begin, c);
    if (len == 0 || !isWhitespace(c)) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last scalar (at most four bytes).
    size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    char32_t c;
    const size_t len = decodeAt(s, start, c);
    if (len != end - start || !isWhitespace(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace orvex::clip

namespace orvex::clip {

std::string cleanErrorText(std::string_view message) {
  std::string clean;
  while (!message.empty()) {
    const size_t end = message.find_first_of("\r\n");
    std::string_view line = trimWhitespace(message.substr(0, end));
    message = end == std::string_view::npos ? std::string_view() : message.substr(end + 1);
    while (line.starts_with('>')) line = trimWhitespace(line.substr(1));
    if (line.empty()) continue;
    if (!clean.empty()) clean.push_back(' ');
    clean.append(line);
  }
  return clean;
}

}  // namespace orvex::clip
