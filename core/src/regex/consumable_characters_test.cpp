#include "regex/consumable_characters.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex::regex {
namespace {

TEST(ConsumableCharacters, RefusesWhatItDoesNotModel) {
  for (const char* source : {R"(a.c)", R"([xy]z)", R"(\w+)", R"(\u{4e00})", R"(\D)", R"(x\)"}) {
    const char* const sources[] = {"abc", source};
    EXPECT_FALSE(ConsumableCharacters::of(sources).has_value()) << source;
  }
}

TEST(ConsumableCharacters, CountsOnlyCharactersNoPatternCanTake) {
  const char* const sources[] = {R"((?i)trim\s+to|\d+\s*秒)", R"(视频|a\s+)"};
  const auto set = ConsumableCharacters::of(sources);
  ASSERT_TRUE(set.has_value());
  const struct {
    const char* subject;
    size_t expected;
  } kCases[] = {
      {"", 0},
      {"trim to 60秒", 0},
      {"TRIM To 60 秒 视频 A ", 0},  // letters of a source count in either case
      {"xyz,", 4},                   // neither in a source, a digit nor white space
      {"XYZ!", 4},
      {"的的 的", 3},                         // ideographs no source writes
      {"\u0663\u3000\u017F\u212A\u00E9", 0},  // a Unicode digit, white space, case variants, others
      {"q", 1},
      {"qqqqqqqq", 5},  // stops at the limit
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(set->count_never_consumed(c.subject, 5), c.expected) << c.subject;
  }
}

}  // namespace
}  // namespace orvex::regex
