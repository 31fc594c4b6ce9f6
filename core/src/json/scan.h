// Byte scanning shared by the checking parser and the readers of checked text:
// finding where a run of plain string bytes ends, and stepping over white
// space, strings, numbers and whole values of text already known to be valid
// JSON. The readers of checked text raise no errors: the parser proved the
// text well formed before any of them runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvex::json::scan {

// True when one of the eight bytes of `word` ends a plain run of string text: a
// quote, a backslash or a control character.
inline bool word_ends_run(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  auto has_zero_byte = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  const bool below_space = ((word - kOnes * 0x20) & ~word & kHighs) != 0;
  return below_space || has_zero_byte(word ^ (kOnes * '"')) || has_zero_byte(word ^ (kOnes * '\\'));
}

// Returns the position of the first quote, backslash or control character in
// [p, end), or `end`.
inline const char* end_of_run(const char* p, const char* end) {
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if (word_ends_run(word)) break;
    p += 8;
  }
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++p;
  }
  return p;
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

}  // namespace orvex::json::scan
