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

TEST(CleanErrorText, OneLineWithoutQuoteMarks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"Load model failed:Protobuf parsing failed.\n",
       "Load model failed:Protobuf parsing failed."},
      {"OpenCV(4.6.0) x.cpp:1: error: (-2) in function 'f'\n> Node [Gather]\n>   bad\n",
       "OpenCV(4.6.0) x.cpp:1: error: (-2) in function 'f' Node [Gather] bad"},
      {"\r\n\n  \n", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(cleanErrorText(input), expected);
}

}  // namespace
}  // namespace orvex::clip
