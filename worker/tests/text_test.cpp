/*
 * Checks that cleanErrorText joins multi-line error text into one line. Line breaks and the "> "
 * markers with their spaces become single spaces, and text that is only whitespace becomes empty.
 */
#include "text.h"

#include <gtest/gtest.h>

namespace orvex::clip {
namespace {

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
