// Sentence selection within a millisecond budget: the list-order cap and the greedy fill.
#include <algorithm>
#include <limits>

#include "ops/essence_budget.h"
#include "ops/id_set.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::ops {
namespace {

// Sums and differences of millisecond values are taken in 128 bits so that
// extreme times or budgets cannot overflow.
using Wide = __int128;

constexpr int64_t kSmallestUsefulGapMs = 251;

double number_or(const json::Object& request, std::string_view key, double fallback) {
  const json::Value* v = request.find(key);
  return v != nullptr && v->is_number() ? v->number() : fallback;
}

}  // namespace

Outcome cap_ids_prefer_list_order(json::Object&& request) {
  std::vector<SentenceRecord> records = read_sentence_records(request.find("sentences"));
  auto positions = index_by_id(records);

  double budget = std::max(number_or(request, "targetSec", 30.0), 5.0) * 1000.0;
  int64_t cap =
      text::saturate_i64(text::round_half_away(number_or(request, "maxRatio", 1.08) * budget));

  std::vector<std::string_view> selection;
  IdSet seen;
  Wide total = 0;
  for (std::string_view raw : string_elements(request.find("ids"))) {
    std::string_view id = text::trim(raw);
    if (id.empty()) continue;
    auto pos = positions.find(id);
    if (pos == positions.end() || !seen.insert(id)) continue;
    int64_t d = records[pos->second].duration_ms;
    if (!selection.empty()) {
      if (total + d > cap) continue;  // a later, shorter sentence may still fit
    } else if (d > cap) {
      // The first known candidate is always kept, even alone over the cap.
      selection.push_back(id);
      break;
    }
    selection.push_back(id);
    total += d;
    if (total >= cap) break;
  }
  return Outcome::ok(json::string_array(in_transcript_order(selection, positions)));
}

std::vector<std::string> greedy_fill(const std::vector<SentenceRecord>& records,
                                     const std::unordered_map<std::string_view, size_t>& positions,
                                     std::vector<std::string> kept, int64_t budget_ms) {
  IdSet kept_set;
  kept_set.reserve(records.size());
  Wide used = 0;
  for (const std::string& id : kept) {
    kept_set.insert(id);
    auto pos = positions.find(id);
    if (pos != positions.end()) used += records[pos->second].duration_ms;
  }
  if (budget_ms - used < kSmallestUsefulGapMs) return kept;

  // The remaining budget only shrinks and the kept set only grows, so a
  // sentence passed over once is never eligible later: one pass in the loop's
  // preference order picks exactly what repeated "best candidate" picks would.
  struct Candidate {
    double score;
    int64_t duration_ms;
    int64_t start_ms;
    size_t index;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const SentenceRecord& r = records[i];
    if (kept_set.contains(r.id)) continue;
    candidates.push_back({content_score(r.text), r.duration_ms, r.start_ms, i});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.duration_ms != b.duration_ms) return a.duration_ms > b.duration_ms;
    if (a.start_ms != b.start_ms) return a.start_ms < b.start_ms;
    return a.index < b.index;
  });

  // Additions are collected apart: kept_set refers into `kept`, which must not move meanwhile.
  std::vector<std::string_view> added;
  for (const Candidate& c : candidates) {
    Wide remaining = budget_ms - used;
    if (remaining < kSmallestUsefulGapMs) break;
    const SentenceRecord& r = records[c.index];
    if (c.duration_ms > remaining || kept_set.contains(r.id)) continue;
    kept_set.insert(r.id);
    added.push_back(r.id);
    used += c.duration_ms;
  }
  for (std::string_view id : added) kept.emplace_back(id);
  return kept;
}

Outcome fill_remaining_budget_greedy(json::Object&& request) {
  std::vector<SentenceRecord> records = read_sentence_records(request.find("sentences"));
  auto positions = index_by_id(records);

  // Only an integer counts; a negative one is used as it is.
  int64_t budget_ms = 0;
  if (const json::Value* b = request.find("budgetMs"); b != nullptr && b->is_integer()) {
    if (!b->fits_i64(&budget_ms)) budget_ms = std::numeric_limits<int64_t>::max();
  }

  std::vector<std::string> kept =
      in_transcript_order(string_elements(request.find("keepIds")), positions);
  kept = greedy_fill(records, positions, std::move(kept), budget_ms);
  std::vector<std::string_view> views(kept.begin(), kept.end());
  return Outcome::ok(json::string_array(in_transcript_order(views, positions)));
}

}  // namespace orvex::ops
