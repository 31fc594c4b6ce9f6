/*
 * Scores how well evidence backs a claim: the lower-cased claim is cut into at most 40 content
 * tokens, each weighted, and the share of that weight found as substrings in the lower-cased
 * evidence is scaled by 1.05, then raised by a figure bonus and a causal-and-market bonus and
 * capped at 1. A claim with no tokens gets a fixed score decided by whether the evidence holds a
 * figure. Every pattern is built once as a function static.
 */
#include "model/pair_score.h"

#include <algorithm>
#include <array>

#include "regex/pattern.h"
#include "text/unicode.h"

namespace orvex::model {
namespace {

constexpr size_t kTokenLimit = 40;
// Ideographs of the 4e00–9fff range take three UTF-8 bytes each, so every two-ideograph piece
// reaches this length and weighs 1.35.
constexpr size_t kLongTokenBytes = 6;
constexpr double kLongOrKeyWeight = 1.35;
constexpr double kIdeographWeight = 1.1;
constexpr double kPlainWeight = 1.0;
constexpr double kCoverageFactor = 1.05;
constexpr double kFigureBonus = 0.2;
constexpr double kCausalFigureBonus = 0.22;
constexpr double kNoTokenFigureScore = 0.35;
constexpr double kNoTokenScore = 0.15;

constexpr std::array<std::string_view, 21> kStopWords{
    "the",  "and", "that", "this", "with", "from", "have", "been", "they", "their", "about",
    "into", "for", "you",  "your", "are",  "was",  "were", "will", "can",  "not"};

bool is_stop_word(std::string_view word) {
  return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

// Appends the overlapping two-character pieces of an ideograph run (AB, BC, CD for
// ABCD), while the list is shorter than `limit`.
void append_pieces(std::string_view run, std::vector<std::string>& tokens, size_t limit) {
  size_t first = 0;
  size_t second = 0;
  // second starts past the first scalar value; each step emits the two scalars from first up to
  // the one after second, then shifts both along by one.
  text::next_scalar(run, second);  // runs hold at least two characters
  while (second < run.size() && tokens.size() < limit) {
    size_t end = second;
    text::next_scalar(run, end);
    tokens.emplace_back(run.substr(first, end - first));
    first = second;
    second = end;
  }
}

double token_weight(std::string_view token) {
  static const regex::Pattern kKeyTerm{
      R"(cuda|asic|tpu|nvidia|ecosystem|pricing|churn|美联储|联储|独立|银行|控股|货币)"};
  // Byte length is checked first; a short key term such as "tpu" still gets the heavy weight
  // through the pattern.
  if (token.size() >= kLongTokenBytes) return kLongOrKeyWeight;
  if (kKeyTerm.is_match(token)) return kLongOrKeyWeight;
  if (text::contains_cjk_ideograph(token)) return kIdeographWeight;
  return kPlainWeight;
}

}  // namespace

std::vector<std::string> pair_score_tokens(std::string_view claim_lower) {
  static const regex::Pattern kWord{R"([a-z0-9]{3,})"};
  static const regex::Pattern kIdeographRun{R"([\u{4e00}-\u{9fff}]{2,})"};
  // Words come first and only the first 40 tokens count, so the scans stop there.
  std::vector<std::string> tokens;
  kWord.for_each_match(claim_lower, [&](const regex::Match& m) {
    std::string_view word = m.group(claim_lower, 0);
    if (!is_stop_word(word)) tokens.emplace_back(word);
    return tokens.size() < kTokenLimit;
  });
  if (tokens.size() < kTokenLimit) {
    kIdeographRun.for_each_match(claim_lower, [&](const regex::Match& m) {
      append_pieces(m.group(claim_lower, 0), tokens, kTokenLimit);
      return tokens.size() < kTokenLimit;
    });
  }
  return tokens;
}

double pair_score(std::string_view claim, std::string_view evidence) {
  static const regex::Pattern kBareFigure{R"(\d|%|亿|万|百分)"};
  static const regex::Pattern kFigure{R"((?i)\d|%|percent|grew|dropped|data|churn|亿|万|百分)"};
  static const regex::Pattern kCausal{
      R"((?i)\b(?:because|reason|why|priced|wrong|buyer|segment|moat|cuda|ecosystem)\b)"};
  static const regex::Pattern kChineseCausal{R"(因为|所以|独立|控股|权力|货币|银行)"};
  static const regex::Pattern kMarketFigure{
      R"((?i)\d|%|churn|grew|dropped|data|tpu|asic|programmable|market|亿|银行|联储|FOMC)"};
  static const regex::Pattern kChineseInstitution{R"(银行|联储|独立|控股|董事|货币)"};

  const std::string c = text::to_lower(claim);
  const std::string e = text::to_lower(evidence);
  if (c.empty() || e.empty()) return 0.0;

  const std::vector<std::string> tokens = pair_score_tokens(c);
  // For example "it is on the go" yields only stop words and short words, so against "up 5%" it
  // scores 0.35.
  if (tokens.empty()) return kBareFigure.is_match(e) ? kNoTokenFigureScore : kNoTokenScore;

  double total = 0.0;
  double hit = 0.0;
  for (const std::string& token : tokens) {
    const double w = token_weight(token);
    total += w;
    if (e.find(token) != std::string::npos) hit += w;
  }
  const double figure_bonus = kFigure.is_match(e) ? kFigureBonus : 0.0;
  const bool causal = kCausal.is_match(c) || kChineseCausal.is_match(c);
  const bool market = kMarketFigure.is_match(e) || kChineseInstitution.is_match(e);
  // For example "why rates" against "fomc statement": no token hits and no figure, but "why" is
  // causal and FOMC a market word, giving 0.22.
  const double causal_bonus = causal && market ? kCausalFigureBonus : 0.0;
  return std::min(1.0, hit / std::max(total, 1.0) * kCoverageFactor + figure_bonus + causal_bonus);
}

}  // namespace orvex::model
