#include "text.h"

#include <gtest/gtest.h>

namespace orvex::clip {
namespace {

TEST(TrimWhitespace, UnicodeSpacesAndLineEnds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a b  ", "a b"},
      {"\u3000\u00a0x\u2028\u0085", "x"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // a zero-width space is not white space
      {"\xe3\x80", "\xe3\x80"},            // a cut-off sequence is kept as it is
      {" \xff ", "\xff"},
      {"\xe3\x80\x80\x80", "\x80"},  // the stray continuation byte after U+3000 stays
      {"路径 ", "路径"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(trimWhitespace(input), expected) << "input: " << input;
  }
}

}  // namespace
}  // namespace orvex::clip
