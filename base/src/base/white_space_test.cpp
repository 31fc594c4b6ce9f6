#include "base/white_space.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orvex::base {
namespace {

TEST(Trim, UnicodeWhiteSpaceAtBothEnds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {" \t\r\n", ""},
      {" \t\n a b \r\v\f", "a b"},
      {"\u3000\u00a0\u0085x\u2028\u202f\u205f\u1680", "x"},
      {"\ufeffx", "\ufeffx"},              // a byte-order mark is not white space
      {"\u200bx\u200b", "\u200bx\u200b"},  // nor is a zero-width space
      {"\xe3\x80", "\xe3\x80"},            // a cut-off sequence is kept as it is
      {" \xff ", "\xff"},
      {"\xe3\x80\x80\x80", "\x80"},  // the stray continuation byte after U+3000 stays
      {"\xc0\xa0x", "\xc0\xa0x"},    // an overlong space is no space
      {"路径 ", "路径"},
      {" \u3000\t x\t\u3000 ", "x"},  // ASCII and other white space mixed at both ends
      {"\x85x\x85", "\x85x\x85"},     // U+0085's code as a lone byte is no character
      {"\xc2\x85 x \xc2", "x \xc2"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(trim(input), expected) << "input: " << testing::PrintToString(input);
  }
  EXPECT_EQ(trim_end("  x  "), "  x");
  // Every ASCII byte at either end goes exactly when it has the property.
  for (int c = 0; c < 0x80; ++c) {
    const std::string end(1, static_cast<char>(c));
    const std::string expected = is_white_space(static_cast<char32_t>(c)) ? "x" : end + "x" + end;
    EXPECT_EQ(trim(end + "x" + end), expected) << "byte " << c;
    EXPECT_EQ(white_space_at(end, 0), is_white_space(static_cast<char32_t>(c)) ? 1u : 0u) << c;
  }
  EXPECT_EQ(trim_end("x\u3000"), "x");
}

TEST(WhiteSpace, ExactlyTheWhiteSpaceProperty) {
  size_t count = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) count += is_white_space(c);
  EXPECT_EQ(count, 25u);  // the property's size in Unicode 15
  for (char32_t c : {0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F,
                     0x205F, 0x3000}) {
    EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
  }
  for (char32_t c : {0x08, 0x0E, 0x1F, 0x180E, 0x200B, 0xFEFF}) {
    EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
  }
}

// Scans step over bytes that cannot start white space without decoding them:
// every White_Space character must start with such a byte.
TEST(WhiteSpace, EveryWhiteSpaceCharacterStartsWithAByteThatMayStartOne) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!is_white_space(c)) continue;
    const auto lead = static_cast<unsigned char>(c < 0x80    ? c
                                                 : c < 0x800 ? 0xC0 | (c >> 6)
                                                             : 0xE0 | (c >> 12));
    EXPECT_TRUE(may_start_white_space(lead)) << std::hex << static_cast<uint32_t>(c);
  }
  EXPECT_FALSE(may_start_white_space('a'));
  EXPECT_FALSE(may_start_white_space(0xE4));  // CJK ideographs
  EXPECT_FALSE(may_start_white_space(0x80));  // a continuation byte
}

TEST(Utf8Sequence, LengthsOfWellFormedAndMalformedSequences) {
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"a", 1},
      {"\xc3\xa9", 2},
      {"\xe5\x89\xaa", 3},
      {"\xf0\x9f\x98\x80", 4},
      {"\x80", 0},
      {"\xc0\xaf", 0},
      {"\xc3", 0},
      {"\xe0\x9f\x80", 0},
      {"\xed\xa0\x80", 0} /* surrogate */,
      {"\xf4\x90\x80\x80", 0} /* past U+10FFFF */,
      {"\xf5\x80\x80\x80", 0},
      {"\xe5\x89", 0} /* cut off */,
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(utf8_sequence_at(input, 0), expected) << testing::PrintToString(input);
  }
}

}  // namespace
}  // namespace orvex::base
