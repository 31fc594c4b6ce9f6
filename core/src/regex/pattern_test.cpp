#include "regex/pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.h"
#include "regex/required_literals.h"

namespace orvex::regex {
namespace {

TEST(Pattern, TranslatesCodePointEscapes) {
  EXPECT_EQ(translate_escapes(R"([\u{4e00}-\u{9fff}]{2,})"), R"([\x{4e00}-\x{9fff}]{2,})");
  EXPECT_EQ(translate_escapes(R"(\\u{41}\d)"), R"(\\u{41}\d)");
  EXPECT_EQ(translate_escapes(R"(\u0041)"), R"(\u0041)");
}

// \s is exactly White_Space; \w is letters, marks, decimal digits, connector
// punctuation and the joiners, and \b follows that \w.
TEST(Pattern, ConventionalWordAndSpaceClasses) {
  const struct {
    const char* pattern;
    const char* subject;
    bool matches;
  } kCases[] = {
      {R"(2\s*min)", "2\u180Emin", false},  // U+180E is not white space
      {R"(2\s*min)", "2\u2003min", true},
      {R"(a\sb)", "a\u3000b", true},
      {R"(45s\b)", "45s\u2460", true},   // a circled digit is no word character
      {R"(45s\b)", "45s\u0301", false},  // a combining mark is
      {R"(x\b)", "x\u203F", false},      // so is connector punctuation
      {R"(^\w+$)", "e\u0301\u200D\u0663", true},
      {R"(^\w+$)", "\u00B2", false},
      {R"(^\W$)", "\u00B2", true},
      {R"(^\S+$)", "a\u180E", true},
      {R"(^[\s\d]+$)", " \u0663\u3000", true},
      {R"(^[^\s]+$)", "ab c", false},
      {R"(^[]\s]+$)", "] ]", true},
      {R"(\Bx)", "ax", true},
      {R"(\Bx)", " x", false},
      {R"([\b])", "\b", true},  // inside a class \b stays a backspace
      // A boundary before a letter or digit that must match: the character before decides.
      {R"(\bIBKR)", "IBKR", true},
      {R"(\bIBKR)", "(IBKR", true},
      {R"(\bIBKR)", "\u2460IBKR", true},
      {R"(\bIBKR)", "xIBKR", false},
      {R"(\bIBKR)", "_IBKR", false},
      {R"(\bIBKR)", "\u00E9IBKR", false},
      {R"(\bIBKR)", "e\u0301IBKR", false},
      {R"(\b9)", "\u06639", false},
      {R"(\bx?-)", "a-", true},  // an optional letter leaves the general boundary
      {R"(\bx*-)", "a-", true},
      {R"(\bx{0,2}-)", "a-", true},
  };
  for (const auto& c : kCases) {
    const Pattern p{c.pattern};
    EXPECT_EQ(p.is_match(c.subject), c.matches) << c.pattern << " on " << c.subject;
  }
}

// The ASCII shortcut answers as the engine does; beyond ASCII the engine decides.
TEST(Pattern, WordCharacterAtAgreesWithTheEngine) {
  const Pattern word{R"(^\w)"};
  for (int c = 1; c < 0x80; ++c) {
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(is_word_character_at(one, 0), word.is_match(one)) << c;
  }
  const std::string text = "a\u0301\u2460\u00B2\u4E00\u203F";
  const struct {
    size_t at;
    bool word;
  } kCases[] = {{0, true}, {1, true}, {3, false}, {6, false}, {8, true}, {11, true}, {14, false}};
  for (const auto& c : kCases) EXPECT_EQ(is_word_character_at(text, c.at), c.word) << c.at;
}

TEST(Pattern, UnicodeClasses) {
  static const Pattern digits{R"(\d+\s*秒)"};
  auto m = digits.find("约３０秒");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group("约３０秒", 0), "３０秒");

  // CJK ideographs are word characters, so "App" directly before one has no boundary.
  static const Pattern app{R"(App\b)"};
  EXPECT_FALSE(app.is_match("下载App领取"));
  EXPECT_TRUE(app.is_match("下载App 领取"));
  EXPECT_TRUE(app.is_match("App"));

  static const Pattern ci{R"((?i)école|straße)"};
  EXPECT_TRUE(ci.is_match("ÉCOLE"));
  static const Pattern ws{R"(a\sb)"};
  EXPECT_TRUE(ws.is_match("a\u3000b"));
  static const Pattern cjk{R"([\u{4e00}-\u{9fff}]{2,8}[a-zA-Z]{4,})"};
  EXPECT_TRUE(cjk.is_match("下载Moomoo"));
  EXPECT_FALSE(cjk.is_match("下Moomoo"));
}

TEST(Pattern, LeftmostFirstWithCaptures) {
  static const Pattern p{R"((\d+)\s*(秒|分钟)|about\s+(\d+))"};
  std::string_view s = "about 3 then 1200秒";
  auto m = p.find(s);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(s, 0), "about 3");
  EXPECT_FALSE(m->has_group(1));
  EXPECT_EQ(m->group(s, 3), "3");
  static const Pattern alt{"a|ab"};
  EXPECT_EQ(alt.find("ab")->end(), 1u);
}

TEST(Pattern, DollarOnlyAtEndAndDotSkipsLineFeed) {
  static const Pattern end{"x$"};
  EXPECT_FALSE(end.is_match("x\n"));
  EXPECT_TRUE(end.is_match("ax"));
  static const Pattern dot{"a.b"};
  EXPECT_FALSE(dot.is_match("a\nb"));
  EXPECT_TRUE(dot.is_match("a剪b"));
}

TEST(Pattern, FindAllAndReplaceAll) {
  static const Pattern words{"[a-z]{3,}"};
  auto all = words.find_all("the cat sat on a mat");
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[3].start(), 17u);
  static const Pattern star{"a*"};
  // Empty matches: never right after the previous match, one per position otherwise.
  auto m = star.find_all("baaab");
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].start(), 0u);
  EXPECT_EQ(m[1].start(), 1u);
  EXPECT_EQ(m[1].end(), 4u);
  EXPECT_EQ(m[2].start(), 5u);
  EXPECT_EQ(star.replace_all("剪aa", "-"), "-剪-");
  static const Pattern filler{"(?i)请|please"};
  EXPECT_EQ(filler.replace_all("请 PLEASE trim", " "), "    trim");
}

// A constant pattern that proves wrong on first use is an internal bug: a
// checked build stops there; a release build fails the run and goes on safely.
#if defined(ORVEX_CHECKS)
TEST(Pattern, AWrongConstantStopsACheckedBuild) {
  EXPECT_DEATH((void)Pattern("(").is_match("("),
               "pattern.cpp:[0-9]+: check failed: invalid pattern \\(: missing closing "
               "parenthesis at 1");
  EXPECT_DEATH((void)Pattern("ab|c", PreCheck::kRequiredLiterals).is_match("c"),
               "check failed: pattern ab\\|c has no required literals for its pre-check");
  EXPECT_DEATH(LiteralScan(std::vector<RequiredLiterals>(LiteralScan::kMaxSets + 1)),
               "check failed: a literal scan takes at most 32 sets");
}
#else
TEST(Pattern, AWrongConstantFailsTheRunInReleases) {
  EXPECT_FALSE(Pattern("(").is_match("("));
  std::optional<Error> bug = take_noted_bug();
  ASSERT_TRUE(bug.has_value());
  EXPECT_EQ(bug->message(), "request failed: invalid pattern (: missing closing parenthesis at 1");
  // Without its pre-check the pattern still answers rightly.
  EXPECT_TRUE(Pattern("ab|c", PreCheck::kRequiredLiterals).is_match("c"));
  bug = take_noted_bug();
  ASSERT_TRUE(bug.has_value());
  EXPECT_EQ(bug->detail(), "pattern ab|c has no required literals for its pre-check");
  const LiteralScan scan(std::vector<RequiredLiterals>(LiteralScan::kMaxSets + 1));
  EXPECT_TRUE(take_noted_bug().has_value());
}
#endif

}  // namespace
}  // namespace orvex::regex
