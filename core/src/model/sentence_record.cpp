#include "model/sentence_record.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "json/lenient.h"
#include "regex/pattern.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::model {
namespace {

// A JSON integer as a signed 64-bit value; integers above the range saturate.
int64_t integer_value(const json::Value& v) {
  int64_t out = 0;
  if (v.fits_i64(&out)) return out;
  return std::numeric_limits<int64_t>::max();
}

// Milliseconds from `ms_key` when it holds an integer, else from `sec_key`
// (any number) times 1000, rounded; nullopt when neither is usable.
std::optional<int64_t> read_ms(const json::Value& element, std::string_view ms_key,
                               std::string_view sec_key) {
  const json::Value* ms = element.get(ms_key);
  if (ms != nullptr && ms->is_integer()) return integer_value(*ms);
  const json::Value* sec = element.get(sec_key);
  if (sec != nullptr && sec->is_number()) return text::seconds_to_ms(sec->number());
  return std::nullopt;
}

}  // namespace

Sentences read_sentences(IdTable& table, const json::Value* sentences) {
  Sentences out;
  if (sentences == nullptr || !sentences->is_array()) return out;
  const json::Array& elements = sentences->as_array();
  out.records.reserve(elements.size());
  for (const json::Value& element : elements) {
    if (!element.is_object()) continue;
    // A present `sentenceId` decides even when it is not a string.
    const json::Value* id_member = element.get("sentenceId");
    if (id_member == nullptr) id_member = element.get("id");
    const std::string_view id = text::trim(json::string_or_empty(id_member));
    SentenceRecord r;
    r.text = text::trim(json::string_member(&element, "text"));
    if (id.empty() || r.text.empty()) continue;
    r.id = table.intern(id);
    r.start_ms = std::max<int64_t>(read_ms(element, "startMs", "startSec").value_or(0), 0);
    r.end_ms = read_ms(element, "endMs", "endSec").value_or(r.start_ms);
    // start_ms is never negative, so the difference cannot overflow.
    r.duration_ms = std::max<int64_t>(std::max(r.end_ms, r.start_ms) - r.start_ms, 1);
    out.positions[r.id] = out.records.size();
    out.records.push_back(r);
  }
  return out;
}

IdList known_in_transcript_order(const IdTable& table, const Sentences& sentences,
                                 const json::Value* list) {
  IdList ids;
  if (list == nullptr || !list->is_array()) return ids;
  for (const json::Value& e : list->as_array()) {
    if (!e.is_string()) continue;
    // Ids no record has are not in the table, or have no position.
    if (const std::optional<IdNum> id = table.find(text::trim(e.as_string()))) ids.push_back(*id);
  }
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
