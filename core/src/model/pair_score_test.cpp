#include "model/pair_score.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/unicode.h"

namespace orvex::model {
namespace {

TEST(PairScore, Tokens) {
  struct Case {
    std::string_view claim_lower;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      // Stop words and words under three characters are no tokens.
      {"the cost of it is not 42 but 420", {"cost", "but", "420"}},
      // Words first, then ideograph pieces, whatever their position.
      {"提升 efficiency 效率", {"efficiency", "提升", "效率"}},
      {"银行业", {"银行", "行业"}},
      {"银行", {"银行"}},
      {"美", {}},
      // Letters outside a-z split words.
      {"café naïve", {"caf"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pair_score_tokens(c.claim_lower), c.tokens) << c.claim_lower;
  }
}

TEST(PairScore, TokenListStopsAtForty) {
  std::string claim;
  for (int i = 0; i < 50; ++i) {
    claim += "q";
    claim += static_cast<char>('a' + i / 26);
    claim += static_cast<char>('a' + i % 26);
    claim += ' ';
  }
  const std::vector<std::string> tokens = pair_score_tokens(claim);
  ASSERT_EQ(tokens.size(), 40u);
  EXPECT_EQ(tokens.back(), "qbn");
  // The evidence holds the first 20 and the last 10 words: 20 of the 40 counted tokens hit.
  std::string evidence;
  for (int i = 0; i < 20; ++i) evidence += tokens[i] + " ";
  evidence += "qbo qbp qbq qbr qbs qbt qbu qbv qbw qbx";
  EXPECT_DOUBLE_EQ(pair_score(claim, evidence), 0.525);
}

TEST(PairScore, Scores) {
  struct Case {
    std::string_view claim;
    std::string_view evidence;
    double score;
  };
  const Case cases[] = {
      {"", "the market grew 40%", 0.0},
      {"nvidia wins", "", 0.0},
      // No tokens: a figure in the evidence decides.
      {"it is on the go", "up 5%", 0.35},
      {"it is on the go", "三万人", 0.35},
      {"it is on the go", "nothing", 0.15},
      // Substring hits, case folded first.
      {"grow fast", "growing", 0.525},
      {"GROW FAST", "Growing", 0.525},
      // Causal claim, market word in the evidence (FOMC in any case).
      {"why rates", "fomc statement", 0.22},
      // Full coverage plus both bonuses is capped.
      {"nvidia ecosystem because", "nvidia ecosystem because 90%", 1.0},
      // Two ideographs are 6 bytes: long-token weight 1.35 against three plain words.
      {"Our new 芯片 is fast", "这款芯片很快", 1.35 / 4.35 * 1.05},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(pair_score(c.claim, c.evidence), c.score) << c.claim << " | " << c.evidence;
  }
}

TEST(PairScore, HasIdeograph) {
  EXPECT_TRUE(text::contains_cjk_ideograph("users left 啊"));
  EXPECT_FALSE(text::contains_cjk_ideograph("ＡＢＣ、。"));
  EXPECT_FALSE(text::contains_cjk_ideograph(""));
}

}  // namespace
}  // namespace orvex::model
