#include "model/promotional.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "regex/pre_check_probe.h"
#include "text/unicode.h"

namespace orvex::model {
namespace {

TEST(Promotional, RecognisesEachFamily) {
  const struct {
    const char* text;
    bool promotional;
  } kCases[] = {
      {"This video is brought to you by NordVPN.", true},
      {"Sign up with my link for a free trial.", true},
      {"本视频由老虎证券赞助", true},
      {"新用户开户还可以领取福利", true},
      {"记得点赞订阅", true},
      {"Download  the\n app today", true},  // white space collapsed first
      {"\u017Fkill\u017Fhare", true},       // long s: the engine's case folding counts
      {"li\u212Ae and subscribe", true},    // Kelvin sign for k
      {"We grew revenue by eight percent.", false},
      {"   ", false},
      {"", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(is_promotional(c.text), c.promotional) << c.text;
}

// The literal pre-check runs on the text as it comes, the patterns on the text
// with its white space collapsed: it must never reject a text that a family
// matches. Against the plain patterns, on texts made of the families' own
// literals and fragments (letter cases, case-fold traps, spaces turned into
// other white space or dropped), alone and two families' texts together.
TEST(Promotional, PreCheckNeverRejectsAMatch) {
  std::vector<std::unique_ptr<regex::Pattern>> plain;
  std::vector<std::vector<std::string>> texts;
  uint32_t seed = 1;
  for (const regex::Pattern* family : promotional_patterns()) {
    plain.push_back(std::make_unique<regex::Pattern>(family->source()));
    texts.push_back(regex::pre_check_probe_texts(family->source(), seed++, 4000));
  }
  const auto reference = [&](std::string_view text) {
    const std::string collapsed = text::collapse_whitespace(text);
    if (collapsed.empty()) return false;
    for (const auto& p : plain) {
      if (p->is_match(collapsed)) return true;
    }
    return false;
  };
  size_t matches = 0;
  for (size_t f = 0; f < texts.size(); ++f) {
    const std::vector<std::string>& other = texts[(f + 1) % texts.size()];
    for (size_t i = 0; i < texts[f].size(); ++i) {
      for (const std::string& text : {texts[f][i], texts[f][i] + "\n" + other[i]}) {
        const bool want = reference(text);
        ASSERT_EQ(is_promotional(text), want) << text;
        matches += want;
      }
    }
  }
  // The texts exercise both answers.
  EXPECT_GT(matches, 10000u);
  EXPECT_LT(matches, 35000u);
}

TEST(Promotional, WordBoundariesAndGaps) {
  struct Case {
    const char* text;
    bool want;
  };
  const Case cases[] = {
      {"Please like and subscribe for more!", true},
      {"  \t\n ", false},
      {"", false},
      {"This video is brought to you by our friends.", true},
      {"Trade on MOOMOO today", true},
      {"我们用 IBKR 交易", true},
      // No word boundary between a CJK letter and a Latin one.
      {"我们用IBKR交易", false},
      {"fibkr is not a brand", false},
      {"开户就可以领取新人福利", true},
      {"美股最高有20股", true},
      {"最高有500  加币", true},
      {"smash   that\nlike button", true},
      {"use the code SAVE10", true},
      // "App" needs a word boundary after it; a CJK letter is a word character.
      {"下载这个App然后注册", false},
      {"下载这个App 然后注册", true},
      {"下载这个App，然后注册", true},
      {"Application", false},
      {"联邦基金利率 CPI 数据", true},
      {"The company's revenue grew forty percent last year.", false},
      {"由某某公司独家提供", true},
      {"由 一二三四五六七八九十一二三 独家", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_promotional(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace orvex::model
