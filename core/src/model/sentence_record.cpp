#include "model/sentence_record.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>

#include "base/white_space.h"
#include "json/fields.h"
#include "model/request_shapes.h"
#include "regex/pattern.h"
#include "regex/required_literals.h"
#include "text/byte_classes.h"
#include "text/numbers.h"
#include "text/unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvex::model {
namespace {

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
    const std::string_view id = base::trim(f.id.string_or_empty(scratch));
    SentenceRecord r;
    r.text = base::trim(f.text);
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
    if (const std::optional<IdNum> id = table.find(base::trim(e.string(scratch)))) {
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

namespace {

// Case-insensitive like the filler pattern: ASCII letters in either case, and
// U+212A KELVIN SIGN for k (the only non-ASCII character that folds to one of
// these letters). Returns the byte length of `word` (lower-case ASCII) at the
// start of `t`, or 0 when it is not there.
size_t caseless_prefix(std::string_view t, std::string_view word) {
  constexpr std::string_view kKelvin = "\u212A";
  size_t at = 0;
  for (char want : word) {
    if (at < t.size() && (t[at] | 0x20) == want) {
      ++at;
    } else if (want == 'k' && t.substr(at, kKelvin.size()) == kKelvin) {
      at += kKelvin.size();
    } else {
      return 0;
    }
  }
  return at;
}

// The byte length of the filler word that opens `t` as
// "(?i)^(嗯|啊|呃|那个|就是|然后|所以说|对对|okay|um+|uh+)\b" matches it, or 0.
// The alternatives begin with different characters, so at most one applies;
// um+ and uh+ can only end at the end of their run of m or h, since a boundary
// never falls between two letters.
size_t opening_filler_length(std::string_view t) {
  static constexpr std::string_view kWords[] = {"嗯",   "啊",   "呃",     "那个",
                                                "就是", "然后", "所以说", "对对"};
  for (std::string_view word : kWords) {
    if (t.starts_with(word)) return word.size();
  }
  if (const size_t okay = caseless_prefix(t, "okay")) return okay;
  if (t.size() < 2 || (t[0] | 0x20) != 'u') return 0;
  const char repeated = static_cast<char>(t[1] | 0x20);
  if (repeated != 'm' && repeated != 'h') return 0;
  size_t end = 2;
  while (end < t.size() && (t[end] | 0x20) == repeated) ++end;
  return end;
}

// Whether `t` opens with a filler word followed by a word boundary.
bool opens_with_filler(std::string_view t) {
  const size_t end = opening_filler_length(t);
  if (end == 0) return false;
  size_t last = end - 1;
  while (last > 0 && (static_cast<unsigned char>(t[last]) & 0xC0) == 0x80) --last;
  return regex::is_word_character_at(t, last) != regex::is_word_character_at(t, end);
}

// Whether a sentence-final mark ("[。！？!?]") starts at byte `i` of `p` (`n` bytes).
bool sentence_final_mark_at(const unsigned char* p, size_t n, size_t i) {
  if (p[i] == '!' || p[i] == '?') return true;
  if (i + 2 >= n) return false;
  if (p[i] == 0xE3 && p[i + 1] == 0x80 && p[i + 2] == 0x82) return true;              // 。
  return p[i] == 0xEF && p[i + 1] == 0xBC && (p[i + 2] == 0x81 || p[i + 2] == 0x9F);  // ！ ？
}

// Whether the text holds a sentence-final mark: in valid UTF-8 a character's
// bytes never occur inside another's, so only its first byte is looked for.
bool has_sentence_final_mark(std::string_view t) {
  const auto* p = reinterpret_cast<const unsigned char*>(t.data());
  const size_t n = t.size();
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i first = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('!')), _mm_cmpeq_epi8(v, _mm_set1_epi8('?'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE3))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xEF)))));
    for (auto marks = static_cast<unsigned>(_mm_movemask_epi8(first)); marks != 0;
         marks &= marks - 1) {
      if (sentence_final_mark_at(p, n, i + static_cast<size_t>(std::countr_zero(marks))))
        return true;
    }
  }
#endif
  for (; i < n; ++i) {
    if (sentence_final_mark_at(p, n, i)) return true;
  }
  return false;
}

// The number of characters of `t` that are not white space: the bytes that
// start a character, less the white space among them.
size_t visible_characters(std::string_view t) {
  const auto* p = reinterpret_cast<const unsigned char*>(t.data());
  const size_t n = t.size();
  size_t visible = 0;
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i ascii_space =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), text::control_white_space(v));
    const __m128i other_lead = text::white_space_lead_bytes(v);
    visible += 16 - text::count_marked_bytes(text::continuation_bytes(v)) -
               text::count_marked_bytes(ascii_space);
    for (auto marks = static_cast<unsigned>(_mm_movemask_epi8(other_lead)); marks != 0;
         marks &= marks - 1) {
      visible -= base::white_space_at(t, i + static_cast<size_t>(std::countr_zero(marks))) != 0;
    }
  }
#endif
  for (; i < n; ++i) {
    if ((p[i] & 0xC0) == 0x80) continue;  // inside a character
    visible += !base::may_start_white_space(p[i]) || base::white_space_at(t, i) == 0;
  }
  return visible;
}

}  // namespace

double content_score(std::string_view raw) {
  // The scan checks both patterns' literals in one pass; only a text that holds
  // one reaches the engine.
  static const regex::Pattern kEnglishChatter{
      R"((?i)i'?m about to interview|beverly hills|real quick|have a channel with|\d[\d,]*\s*followers|looking for (?:some of )?these billionaires|moving my channel|goodbye\.|cool\.\s*i live here|^alright\.?$|rejected)"};
  static const regex::Pattern kChineseStageTalk{
      R"(你们接下来还有程序|五分钟解决|本来十一点|现在十一点|谢谢大家|掌声|时间关系|今天就到这里|提问环节|下一题|还有没有问题|好不好啊|对不对啊|扯远了|回到正题)"};
  static const regex::LiteralScan kOffTopicLiterals = [] {
    const char* const sources[] = {kEnglishChatter.source(), kChineseStageTalk.source()};
    return regex::required_literals_scan(sources);
  }();

  std::string_view t = base::trim(raw);
  if (t.empty()) return 0.0;
  if (opens_with_filler(t)) return 0.05;
  if (text::prefix_chars(t, 7).size() == t.size()) return 0.05;  // fewer than 8 characters
  const uint32_t off_topic = kOffTopicLiterals.sets_that_may_match(t);
  if ((off_topic & 1) != 0 && kEnglishChatter.is_match(t)) return 0.06;
  if ((off_topic & 2) != 0 && kChineseStageTalk.is_match(t)) return 0.06;
  const double bonus = has_sentence_final_mark(t) ? 0.15 : 0.0;
  return std::min(static_cast<double>(visible_characters(t)) / 42.0 + bonus, 1.0);
}

}  // namespace orvex::model
