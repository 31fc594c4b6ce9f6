// fill_remaining_budget_greedy: fills the rest of a duration budget with the
// best-scoring sentences, in transcript order.
#include "ops/fill_remaining_budget_greedy.h"

#include <algorithm>
#include <limits>

namespace orvex::ops {
namespace {

// A gap smaller than this is not worth filling.
constexpr int64_t kSmallestUsefulGapMs = 251;

}  // namespace

model::IdList greedy_fill(const model::Sentences& sentences, model::IdList kept,
                          int64_t budget_ms) {
  const std::vector<model::SentenceRecord>& records = sentences.records;
  model::IdBits kept_set;
  // Sums and differences of millisecond values are taken in 128 bits so that
  // extreme times or budgets cannot overflow.
  __int128 used = 0;
  for (model::IdNum id : kept) {
    kept_set.insert(id);
    const size_t pos = sentences.positions.get(id);
    if (pos != model::Sentences::kNoPosition) used += records[pos].duration_ms;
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
    const model::SentenceRecord& r = records[i];
    if (kept_set.contains(r.id)) continue;
    candidates.push_back({model::content_score(r.text), r.duration_ms, r.start_ms, i});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.duration_ms != b.duration_ms) return a.duration_ms > b.duration_ms;
    if (a.start_ms != b.start_ms) return a.start_ms < b.start_ms;
    return a.index < b.index;
  });

  for (const Candidate& c : candidates) {
    const __int128 remaining = budget_ms - used;
    if (remaining < kSmallestUsefulGapMs) break;
    const model::SentenceRecord& r = records[c.index];
    if (c.duration_ms > remaining || !kept_set.insert(r.id)) continue;
    kept.push_back(r.id);
    used += c.duration_ms;
  }
  return kept;
}

Outcome fill_remaining_budget_greedy(const FillRemainingBudgetGreedyRequest& request) {
  model::IdTable table;
  const model::Sentences sentences = model::read_sentences(table, request.sentences);

  // Only an integer counts; a negative one is used as it is.
  int64_t budget_ms = 0;
  if (request.budget_ms.present() && !request.budget_ms.fits_i64(&budget_ms)) {
    budget_ms = std::numeric_limits<int64_t>::max();
  }

  model::IdList kept = model::known_in_transcript_order(table, sentences, request.keep_ids);
  kept = greedy_fill(sentences, std::move(kept), budget_ms);
  return model::id_array(table, model::in_transcript_order(sentences, std::move(kept)));
}

}  // namespace orvex::ops
