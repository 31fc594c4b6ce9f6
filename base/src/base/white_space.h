// Unicode white space and trimming of UTF-8 text: the one definition every deliverable
// trims requests, paths and settings by.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvex::base {

// Returns whether `c` has the Unicode White_Space property.
bool is_white_space(char32_t c);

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
