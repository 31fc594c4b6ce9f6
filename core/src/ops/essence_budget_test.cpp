/*
 * Tests for the essence budget operations. The content score is checked against a table of rules
 * and against a reference built from four regular expressions run by the regex engine. The
 * one-pass greedy fill is compared with a loop that re-sorts every round. Extreme times, budgets
 * and targets are run through the host entry point, which shows that the fill and the cap saturate
 * rather than overflow and that topic budgets cut long query texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/white_space.h"
#include "host/run_for_test.h"
#include "json/parser.h"
#include "json/writer.h"
#include "ops/fill_remaining_budget_greedy.h"
#include "regex/pattern.h"
#include "text/unicode.h"

namespace orvex::ops {
namespace {

// Parses `text` as a request object; a parse failure is reported as a test failure, and it or a
// non-object value yields an empty object so the test can go on.
json::Object request(std::string_view text) {
  Result<json::Value> v = json::parse(text);
  EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error().detail());
  return v.ok() && v.value().is_object() ? v.value().as_object() : json::Object{};
}

TEST(ContentScore, Rules) {
  struct Case {
    std::string text;
    double score;
  };
  const std::string twenty_one(21, 'x');
  // The numbers follow visible characters over 42, plus 0.15 for a sentence-final mark, capped at
  // 1: 21 characters give 0.5, 20 plus a final mark give 21/42 + 0.15, and "okayish answers"
  // counts 7 + 7 = 14 visible characters.
  const Case cases[] = {
      {"   ", 0.0},
      {"嗯，我们开始吧", 0.05},                            // opening filler
      {"Ummm, I think the price is right", 0.05},          // um+ then a word boundary
      {"okay so let us talk about the price", 0.05},       //
      {"好的我们开始吧", 0.05},                            // 7 characters
      {"谢谢大家，今天就到这里。", 0.06},                  // stage talk
      {"I have 12,000 followers on this platform", 0.06},  // English chatter
      {"Alright.", 0.06},                                  // the whole line only
      {twenty_one, 0.5},
      {twenty_one.substr(0, 20) + "。", 0.5 + 0.15},
      {std::string(42, 'y'), 1.0},
      {std::string(41, 'y') + "!", 1.0},   // capped
      {"okayish answers", 14.0 / 42},      // no word boundary after okay
      {"a b c d e f g h i j", 10.0 / 42},  // blanks do not count
      {"Alright, here we go", 16.0 / 42},  // not the whole line
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(model::content_score(c.text), c.score) << c.text;
}

// The score as its four patterns state it, every one run by the engine.
double content_score_by_patterns(std::string_view raw) {
  // The opener must sit at the very start of the trimmed text and be followed by a word boundary,
  // case-insensitively, so "okay so" matches but "okayish" does not.
  static const regex::Pattern kOpeningFiller{
      R"((?i)^(嗯|啊|呃|那个|就是|然后|所以说|对对|okay|um+|uh+)\b)"};
  static const regex::Pattern kEnglishChatter{
      R"((?i)i'?m about to interview|beverly hills|real quick|have a channel with|\d[\d,]*\s*followers|looking for (?:some of )?these billionaires|moving my channel|goodbye\.|cool\.\s*i live here|^alright\.?$|rejected)"};
  static const regex::Pattern kChineseStageTalk{
      R"(你们接下来还有程序|五分钟解决|本来十一点|现在十一点|谢谢大家|掌声|时间关系|今天就到这里|提问环节|下一题|还有没有问题|好不好啊|对不对啊|扯远了|回到正题)"};
  static const regex::Pattern kSentenceFinal{R"([。！？!?])"};
  const std::string_view t = base::trim(raw);
  // The checks run in a fixed order, and the first match wins: empty scores 0, then an opening
  // filler or fewer than 8 characters scores 0.05, and only then is chatter or stage talk tested
  // for 0.06.
  if (t.empty()) return 0.0;
  if (kOpeningFiller.is_match(t)) return 0.05;
  if (text::char_count(t) < 8) return 0.05;
  if (kEnglishChatter.is_match(t) || kChineseStageTalk.is_match(t)) return 0.06;
  // Visible characters are counted as Unicode scalars that are not white space, so each ideograph
  // counts once; next_scalar advances `i` past one scalar each time.
  size_t visible = 0;
  for (size_t i = 0; i < t.size();) {
    if (!base::is_white_space(text::next_scalar(t, i))) ++visible;
  }
  // For example, "Alright, here we go" is not the whole-line "alright" and has 16 visible
  // characters, so it scores 16/42.
  return std::min(static_cast<double>(visible) / 42.0 + (kSentenceFinal.is_match(t) ? 0.15 : 0.0),
                  1.0);
}

// The score without the engine where a byte search decides gives the patterns'
// score on texts that open with fillers (in any case, with the Kelvin sign for
// k) followed by characters on either side of a word boundary, and hold the
// off-topic phrases and the sentence-final marks.
TEST(ContentScore, SameAsThePatterns) {
  // The openings include mixed case, fillers cut short or run on, and an ideographic space before
  // "okay". The next pieces put letters, digits, an underscore, combining and zero-width code
  // points, ideographs and punctuation right after the opener, so both sides of the word boundary
  // are exercised.
  const std::vector<std::string> openings = {
      "",   "嗯",   "啊",   "呃",   "那个", "就是", "然后",      "所以说", "对对",
      "对", "那",   "okay", "OKAY", "oKaY", "okay", "o\u212Aay", "ok",     "oka",
      "um", "UMMM", "uM",   "umh",  "uh",   "UhHh", "u",         "uhm",    "\u3000 okay"};
  const std::vector<std::string> next = {"",  " ",      ",",      "，",     "a",  "Z",     "9",
                                         "_", "\u0301", "\u200D", "\u200B", "我", "。",    "!",
                                         "m", "h",      "é",      "\u0663", "😀",  "\u3000"};
  const std::vector<std::string> body = {"",
                                         " we talk about pricing",
                                         "12,000 followers",
                                         " real quick",
                                         "Alright.",
                                         "alright",
                                         "goodbye.",
                                         "REJECTED",
                                         "谢谢大家",
                                         "掌声",
                                         "。",
                                         "！",
                                         "？",
                                         "?",
                                         "!",
                                         "x",
                                         "定价很重要",
                                         "\t\n",
                                         "i'm about to interview",
                                         "\u00A0\u2028",
                                         "\u3000"};
  // The fixed seed makes the 30000 random texts the same on every run. Scores are compared
  // exactly, not within a tolerance, because both sides should compute the same double.
  std::mt19937 rng(43);
  const auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  for (int i = 0; i < 30000; ++i) {
    std::string text = pick(openings) + pick(next);
    for (int parts = static_cast<int>(rng() % 4); parts > 0; --parts) text += pick(body);
    ASSERT_EQ(model::content_score(text), content_score_by_patterns(text)) << text;
  }
}

using model::content_score;
using model::IdList;
using model::IdNum;
using model::SentenceRecord;

// Builds Sentences by hand. When ids repeat, a later record overwrites the position of an earlier
// one, so lookups find the last record with that id.
model::Sentences sentences_of(const std::vector<SentenceRecord>& records) {
  model::Sentences s;
  s.records = records;
  for (size_t i = 0; i < records.size(); ++i) s.positions[records[i].id] = i;
  return s;
}

// The fill as the step-by-step loop states it: each round re-scores and
// re-sorts every candidate that still fits and takes the first one.
IdList literal_fill(const model::Sentences& s, const IdList& keep, int64_t budget) {
  // The kept ids go into a std::set, so repeats in `keep` collapse and the used time counts each
  // kept id once, through its position.
  const std::vector<SentenceRecord>& records = s.records;
  std::set<IdNum> kept(keep.begin(), keep.end());
  __int128 used = 0;
  for (IdNum id : kept) used += records[s.positions.get(id)].duration_ms;
  // The threshold of 251 matches the smallest useful gap in the fill: with 250 ms or less left,
  // nothing more is added.
  while (budget - used >= 251) {
    const __int128 remaining = budget - used;
    std::vector<size_t> candidates;
    for (size_t i = 0; i < records.size(); ++i) {
      if (!kept.contains(records[i].id) && records[i].duration_ms <= remaining) {
        candidates.push_back(i);
      }
    }
    if (candidates.empty()) break;
    // stable_sort keeps record order among full ties, which matches the last key, the record
    // index, of the one-pass sort.
    std::stable_sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) {
      const SentenceRecord& x = records[a];
      const SentenceRecord& y = records[b];
      if (content_score(x.text) != content_score(y.text)) {
        return content_score(x.text) > content_score(y.text);
      }
      if (x.duration_ms != y.duration_ms) return x.duration_ms > y.duration_ms;
      return x.start_ms < y.start_ms;
    });
    // Only the best remaining candidate is taken; the next round re-filters by what is then left
    // of the budget.
    kept.emplace(records[candidates[0]].id);
    used += records[candidates[0]].duration_ms;
  }
  return model::in_transcript_order(s, IdList(kept.begin(), kept.end()));
}

TEST(GreedyFill, OnePassChoosesWhatTheLoopChooses) {
  // Repeated texts force score ties, so the duration and start keys decide. Durations of 250, 251
  // and 252 straddle the smallest useful gap, and 1 ms fits almost any remainder.
  const std::vector<std::string> texts = {
      "嗯，我们开始吧，今天聊一聊定价",  // 0.05
      "好的我们开始吧",                  // 0.05
      "谢谢大家，今天就到这里。",        // 0.06
      "We raised prices because our costs doubled over two years.",
      "We raised prices because our costs doubled over two years.",
      "pricing tiers matter a lot",
      "pricing tiers matter a lot!",
      "margins went up",
  };
  const int64_t durations[] = {1, 120, 250, 251, 252, 500, 1000, 1000, 2500, 4000};
  model::IdTable table;
  IdList ids;
  for (int i = 0; i < 30; ++i) ids.push_back(table.intern("s" + std::to_string(i)));
  std::mt19937 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    std::vector<SentenceRecord> records;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      SentenceRecord r;
      // Records draw from 25 of the 30 ids and may repeat them, while the wanted ids draw from all
      // 30.
      r.id = ids[rng() % 25];  // repeated ids on purpose
      r.text = texts[rng() % texts.size()];
      r.start_ms = static_cast<int64_t>(rng() % 6) * 1000;
      r.duration_ms = durations[rng() % std::size(durations)];
      r.end_ms = r.start_ms + r.duration_ms;
      records.push_back(r);
    }
    const model::Sentences s = sentences_of(records);
    IdList wanted;
    for (int k = static_cast<int>(rng() % 5); k > 0; --k) wanted.push_back(ids[rng() % 30]);
    const IdList keep = model::in_transcript_order(s, wanted);
    // Budgets run from -1000 to 14999, so some are negative and some are already spent by the kept
    // ids.
    const int64_t budget = static_cast<int64_t>(rng() % 16000) - 1000;

    // The fast result comes in no particular order, so it is put in transcript order before it is
    // compared.
    const IdList fast = greedy_fill(s, keep, budget);
    ASSERT_EQ(model::in_transcript_order(s, fast), literal_fill(s, keep, budget))
        << "round " << round;
  }
}

TEST(GreedyFill, ExtremeTimesAndBudgetsDoNotOverflow) {
  // Each kept duration is the 64-bit maximum, so their sum overflows 64 bits and only a 128-bit
  // sum shows that the budget is spent.
  const std::string reply = json::write(
      host::result_for("fill_remaining_budget_greedy",
                       request(R"({"budgetMs":9223372036854775807,"keepIds":["a","b"],"sentences":[
            {"id":"a","text":"first sentence here","startMs":0,"endMs":9223372036854775807},
            {"id":"b","text":"second sentence here","startMs":0,"endMs":9223372036854775807},
            {"id":"c","text":"third sentence here","startSec":1e300,"endSec":-1e300}]})")));
  // c starts at the saturated limit and lasts 1 ms; the budget is already spent.
  EXPECT_EQ(reply, R"(["a","b"])");
  // With a negative budget, nothing fits and the kept ids come back unchanged.
  const std::string negative = json::write(
      host::result_for("fill_remaining_budget_greedy",
                       request(R"({"budgetMs":-9223372036854775807,"keepIds":["a"],"sentences":[
            {"id":"a","text":"first sentence here","startMs":0,"endMs":9223372036854775807}]})")));
  EXPECT_EQ(negative, R"(["a"])");
}

TEST(CapIds, HugeTargetAndDurations) {
  // With the default ratio 1.08, 1e300 seconds times 1000 times 1.08 saturates the cap at the
  // 64-bit maximum. Sentence a lasts exactly that long, so the total meets the cap and the loop
  // stops before b and c.
  const std::string reply = json::write(host::result_for(
      "cap_ids_prefer_list_order", request(R"({"targetSec":1e300,"ids":["a","b","c"],"sentences":[
            {"id":"a","text":"one","startMs":0,"endMs":9223372036854775807},
            {"id":"b","text":"two","startMs":0,"endMs":9223372036854775807},
            {"id":"c","text":"three","startMs":5,"endMs":6}]})")));
  // The cap saturates at the 64-bit limit: a alone reaches it.
  EXPECT_EQ(reply, R"(["a"])");
}

TEST(TopicBudgets, QueryWithBoostIsCutTo1400Characters) {
  // Each of the 1500 repeated characters takes several bytes in UTF-8, so the 1400 limit is
  // checked in characters, not bytes. The query starts with the label and a newline, followed by
  // the boost text.
  std::string boost;
  for (int i = 0; i < 1500; ++i) boost += "价";
  const json::Value result = host::result_for(
      "allocate_topic_budgets",
      request(R"({"topics":[{"label":"Pricing"}],"intentPlan":{"recallBoostText":")" + boost +
              R"("}})"));
  const std::string_view query = result.as_array().at(0).get("queryText")->as_string();
  EXPECT_EQ(text::char_count(query), 1400u);
  EXPECT_EQ(query.substr(0, 8), "Pricing\n");
}

TEST(TopicBudgets, HugeTargetSaturates) {
  // A single empty topic receives the whole target. The budget in seconds saturates at the 64-bit
  // maximum, and the label, query text and seed ids come out empty.
  const json::Value result =
      host::result_for("allocate_topic_budgets", request(R"({"topics":[{}],"targetSec":1e300})"));
  EXPECT_EQ(
      json::write(result),
      R"([{"budgetSec":9223372036854775807,"label":"","queryText":"","seedIds":[],"topicIndex":0,"weight":1.1}])");
}

}  // namespace
}  // namespace orvex::ops
