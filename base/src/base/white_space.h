// Unicode white space and trimming of UTF-8 text: the one definition every deliverable
// trims requests, paths and settings by.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvex::base {

// Returns whether `c` has the Unicode White_Space property.
bool is_white_space(char32_t c);

// Returns whether a White_Space character can start with the byte `b`: ASCII white space, and
// the lead bytes of the others (U+0085 and U+00A0: 0xC2; U+1680: 0xE1; U+2000 to U+205F: 0xE2;
// U+3000: 0xE3). Any other byte starts no white space, so a scan can step over it undecoded.
constexpr bool may_start_white_space(unsigned char b) {
  return b == 0x20 || (b >= 0x09 && b <= 0x0D) || b == 0xC2 || (b >= 0xE1 && b <= 0xE3);
}

// Returns the length of the well-formed UTF-8 sequence at byte `i` of `s` (1 for ASCII), or 0
// when the bytes there are no well-formed sequence (overlong forms, surrogates, values past
// U+10FFFF, a cut-off sequence). Requires i < s.size().
size_t utf8_sequence_at(std::string_view s, size_t i);

// Returns the byte length of the White_Space character at byte `i` of `s`, or 0 when none
// stands there (bytes that are no well-formed UTF-8 never count). Requires i < s.size().
size_t white_space_at(std::string_view s, size_t i);

// Returns `s` without White_Space characters at both ends. Bytes that are no well-formed
// UTF-8 are never removed. Never fails.
std::string_view trim(std::string_view s);
// Returns `s` without White_Space characters at its end; as trim otherwise.
std::string_view trim_end(std::string_view s);

}  // namespace orvex::base
