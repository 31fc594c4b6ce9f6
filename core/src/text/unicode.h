// Unicode-aware text helpers over UTF-8 strings: collapsing white space, scalar
// counts and cuts, full lower-casing (white space and trimming: base/white_space.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvex::text {

// Returns whether `s` is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view s);
// Decodes the scalar at byte `i` of valid UTF-8 `s` and advances `i` past it.
char32_t next_scalar(std::string_view s, size_t& i);
// Appends the UTF-8 encoding of `c`.
void append_utf8(std::string& out, char32_t c);

// Splits at runs of White_Space and joins the parts with single spaces.
std::string collapse_whitespace(std::string_view s);

// Number of Unicode scalar values in valid UTF-8 `s`.
size_t char_count(std::string_view s);
// The first `n` scalar values of `s` (all of it when shorter); never splits a character.
std::string_view prefix_chars(std::string_view s, size_t n);

// Full Unicode lower-case mapping (root locale; final sigma in context).
std::string to_lower(std::string_view s);

// True for a CJK unified ideograph in U+4E00..U+9FFF.
inline bool is_cjk_ideograph(char32_t c) {
  return c >= 0x4E00 && c <= 0x9FFF;
}
// True when the (valid UTF-8) text holds a CJK unified ideograph in U+4E00..U+9FFF.
bool contains_cjk_ideograph(std::string_view s);

}  // namespace orvex::text
