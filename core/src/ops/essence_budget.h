// Essence budgets: topic budgets and sentence selection within a millisecond budget.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/value.h"
#include "model/sentence_record.h"
#include "ops/outcome.h"

namespace orvex::ops {

// Divides `targetSec` over the leading `topics`, with query texts and seed ids; never fails.
Outcome allocate_topic_budgets(json::Object&& request);
// Keeps candidate `ids` in list order up to a millisecond cap; replies in transcript order.
Outcome cap_ids_prefer_list_order(json::Object&& request);
// Adds the best-scoring sentences that fit what `keepIds` leave of `budgetMs`; never fails.
Outcome fill_remaining_budget_greedy(json::Object&& request);

// Returns `kept` (distinct known ids) plus the greedy additions that fit
// `budget_ms`, in no particular order; `positions` as index_by_id builds it.
std::vector<std::string> greedy_fill(const std::vector<SentenceRecord>& records,
                                     const std::unordered_map<std::string_view, size_t>& positions,
                                     std::vector<std::string> kept, int64_t budget_ms);

}  // namespace orvex::ops
