#include "model/sentence_record.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "ops/id_set.h"
#include "regex/pattern.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::ops {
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

std::string_view trimmed_string(const json::Value* v) {
  if (v == nullptr || !v->is_string()) return {};
  return text::trim(v->as_string());
}

}  // namespace

std::vector<SentenceRecord> read_sentence_records(const json::Value* sentences) {
  if (sentences == nullptr || !sentences->is_array()) return {};
  const json::Array& elements = sentences->as_array();
  std::vector<SentenceRecord> records;
  records.reserve(elements.size());
  for (const json::Value& element : elements) {
    if (!element.is_object()) continue;
    // A present `sentenceId` decides even when it is not a string.
    const json::Value* id_member = element.get("sentenceId");
    if (id_member == nullptr) id_member = element.get("id");
    SentenceRecord r;
    r.id = trimmed_string(id_member);
    r.text = trimmed_string(element.get("text"));
    if (r.id.empty() || r.text.empty()) continue;
    r.start_ms = std::max<int64_t>(read_ms(element, "startMs", "startSec").value_or(0), 0);
    r.end_ms = read_ms(element, "endMs", "endSec").value_or(r.start_ms);
    // start_ms is never negative, so the difference cannot overflow.
    r.duration_ms = std::max<int64_t>(std::max(r.end_ms, r.start_ms) - r.start_ms, 1);
    records.push_back(r);
  }
  return records;
}

std::unordered_map<std::string_view, size_t> index_by_id(
    const std::vector<SentenceRecord>& records) {
  std::unordered_map<std::string_view, size_t> positions;
  positions.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) positions[records[i].id] = i;
  return positions;
}

std::vector<std::string> in_transcript_order(
    const std::vector<std::string_view>& ids,
    const std::unordered_map<std::string_view, size_t>& positions) {
  std::vector<std::pair<size_t, std::string_view>> taken;
  IdSet seen;
  for (std::string_view raw : ids) {
    std::string_view id = text::trim(raw);
    if (id.empty()) continue;
    auto pos = positions.find(id);
    if (pos == positions.end() || !seen.insert(id)) continue;
    taken.emplace_back(pos->second, id);
  }
  // Taken ids are distinct, so their positions are too: the order is total.
  std::sort(taken.begin(), taken.end());
  std::vector<std::string> out;
  out.reserve(taken.size());
  for (const auto& [pos, id] : taken) out.emplace_back(id);
  return out;
}

std::vector<std::string_view> string_elements(const json::Value* list) {
  std::vector<std::string_view> out;
  if (list == nullptr || !list->is_array()) return out;
  for (const json::Value& e : list->as_array()) {
    if (e.is_string()) out.emplace_back(e.as_string());
  }
  return out;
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

}  // namespace orvex::ops
