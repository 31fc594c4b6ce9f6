#include "model/sentence_record.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "json/fields.h"
#include "regex/pattern.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::model {
namespace {

// One element of `sentences` as the records read it.
struct SentenceFields {
  json::Raw id;  // `sentenceId`, or `id` when it is absent: a present `sentenceId` decides
  std::string_view text;
  json::Raw start_ms, start_sec, end_ms, end_sec;
};
constexpr json::Field<SentenceFields> kSentenceFields[] = {
    {.name = "sentenceId", .aliases = {"id"}, .expect = json::Expect::String,
     .slot = json::into<&SentenceFields::id>},
    {.name = "text", .expect = json::Expect::String, .slot = json::into<&SentenceFields::text>},
    {.name = "startMs", .expect = json::Expect::Integer, .slot = json::into<&SentenceFields::start_ms>},
    {.name = "startSec", .expect = json::Expect::Number, .slot = json::into<&SentenceFields::start_sec>},
    {.name = "endMs", .expect = json::Expect::Integer, .slot = json::into<&SentenceFields::end_ms>},
    {.name = "endSec", .expect = json::Expect::Number, .slot = json::into<&SentenceFields::end_sec>},
};

// Milliseconds from the integer `ms` (saturating above the signed range), else
// from the number `sec` times 1000, rounded; nullopt when neither is given.
std::optional<int64_t> read_ms(const json::Raw& ms, const json::Raw& sec) {
  if (ms.present()) {
    int64_t out = 0;
    return ms.fits_i64(&out) ? out : std::numeric_limits<int64_t>::max();
  }
  if (sec.present()) return text::seconds_to_ms(sec.number());
  return std::nullopt;
}

}  // namespace

Sentences read_sentences(IdTable& table, const json::Raw& sentences) {
  Sentences out;
  std::string scratch;
  sentences.for_each_element([&](const json::Raw& element) {
    if (!element.is_object()) return;
    SentenceFields f;
    json::read_lenient<SentenceFields>(kSentenceFields, element, f);
    const std::string_view id = text::trim(f.id.string_or_empty(scratch));
    SentenceRecord r;
    r.text = text::trim(f.text);
    if (id.empty() || r.text.empty()) return;
    r.id = table.intern(id);
    r.start_ms = std::max<int64_t>(read_ms(f.start_ms, f.start_sec).value_or(0), 0);
    r.end_ms = read_ms(f.end_ms, f.end_sec).value_or(r.start_ms);
    // start_ms is never negative, so the difference cannot overflow.
    r.duration_ms = std::max<int64_t>(std::max(r.end_ms, r.start_ms) - r.start_ms, 1);
    out.positions[r.id] = out.records.size();
    out.records.push_back(r);
  });
  return out;
}

IdList known_in_transcript_order(const IdTable& table, const Sentences& sentences,
                                 const json::Raw& list) {
  IdList ids;
  std::string scratch;
  list.for_each_element([&](const json::Raw& e) {
    if (!e.is_string()) return;
    // Ids no record has are not in the table, or have no position.
    if (const std::optional<IdNum> id = table.find(text::trim(e.string(scratch)))) {
      ids.push_back(*id);
    }
  });
  return in_transcript_order(sentences, std::move(ids));
}

IdList in_transcript_order(const Sentences& sentences, IdList ids) {
  std::vector<std::pair<size_t, IdNum>> taken;
  IdBits seen;
  for (IdNum id : ids) {
    const size_t pos = sentences.positions.get(id);
    if (pos == Sentences::kNoPosition || !seen.insert(id)) continue;
    taken.emplace_back(pos, id);
  }
  // Taken ids are distinct, so their positions are too: the order is total.
  std::sort(taken.begin(), taken.end());
  ids.clear();
  for (const auto& [pos, id] : taken) ids.push_back(id);
  return ids;
}

double content_score(std::string_view raw) {
  static const regex::Pattern kOpeningFiller{
      R"((?i)^(嗯|啊|呃|那个|就是|然后|所以说|对对|okay|um+|uh+)\b)"};
  static const regex::Pattern kEnglishChatter{
      R"((?i)i'?m about to interview|beverly hills|real quick|have a channel with|\d[\d,]*\s*followers|looking for (?:some of )?these billionaires|moving my channel|goodbye\.|cool\.\s*i live here|^alright\.?$|rejected)",
      regex::PreCheck::kRequiredLiterals};
  static const regex::Pattern kChineseStageTalk{
      R"(你们接下来还有程序|五分钟解决|本来十一点|现在十一点|谢谢大家|掌声|时间关系|今天就到这里|提问环节|下一题|还有没有问题|好不好啊|对不对啊|扯远了|回到正题)",
      regex::PreCheck::kRequiredLiterals};
  static const regex::Pattern kSentenceFinal{R"([。！？!?])"};

  std::string_view t = text::trim(raw);
  if (t.empty()) return 0.0;
  if (kOpeningFiller.is_match(t)) return 0.05;
  if (text::char_count(t) < 8) return 0.05;
  if (kEnglishChatter.is_match(t)) return 0.06;
  if (kChineseStageTalk.is_match(t)) return 0.06;
  size_t visible = 0;
  for (size_t i = 0; i < t.size();) {
    if (!text::is_white_space(text::next_scalar(t, i))) ++visible;
  }
  double bonus = kSentenceFinal.is_match(t) ? 0.15 : 0.0;
  return std::min(static_cast<double>(visible) / 42.0 + bonus, 1.0);
}

}  // namespace orvex::model
