#include "ops/flash_essence_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace orvex::ops {
namespace {

TEST(SaysOnlyALength, Cases) {
  const struct {
    const char* text;
    bool only_a_length;
  } kCases[] = {
      {"", true},
      {"60秒", true},
      {"剪成60秒的精华", true},
      {"这个视频大概45秒左右", true},
      {"please trim the video to 45 seconds", false},  // "to 45" goes first; "seconds" stays
      {"trim to 60 seconds and keep the jokes", false},
      {"xyz,", false},                               // four characters no removal touches
      {"xyz", true},                                 // three are few enough
      {"帮我 x 剪到 z", true},                       // "x z"
      {"帮我 xy 剪到 z", false},                     // "xy z": the space between counts
      {"帮我把视频剪到1分钟", true},                 // only 把 is left
      {"帮我把这段视频剪到1分钟左右吧谢谢", false},  // 把, 吧, 谢, 谢
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(says_only_a_length(c.text), c.only_a_length) << c.text;
    EXPECT_EQ(says_only_a_length_by_removal(c.text), c.only_a_length) << c.text;
  }
}

// The shortcut must answer as the removals do: texts pieced together from the
// removals' own words, the characters around them and characters none takes.
TEST(SaysOnlyALength, ShortcutAgreesWithTheRemovals) {
  const std::vector<std::string> pieces = {
      "trim",    " to ",   "cut ",      "it",        "make",   "compress", "essence", "highlight",
      "about ",  "60",     "5",         "s",         "sec",    "seconds",  "min",     "minutes",
      "分",      "钟",     "秒",        "半分钟",    "剪",     "成",       "到",      "视频",
      "请",      "这个",   "the video", "this clip", "please", "into",     "a ",      " ",
      "\u3000",  "\u0663", "\u017F",    "\u212A",    "x",      "y",        "q",       ",",
      "的",      "把",     "K",         "Z",         "é",      "\n",       "TRIM",    "Make",
      "SECONDS", "PLEASE",
  };
  std::mt19937 random(20261214);
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  size_t shortcut_cases = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    for (int k = length(random); k > 0; --k) text += pieces[piece(random)];
    const bool expected = says_only_a_length_by_removal(text);
    ASSERT_EQ(says_only_a_length(text), expected) << text;
    shortcut_cases += expected ? 0 : 1;
  }
  EXPECT_GT(shortcut_cases, 1000u);  // both answers were reached many times
}

}  // namespace
}  // namespace orvex::ops
