// Essence budgets: topic budgets and sentence selection within a millisecond budget.
// Each operation has its own file, named after it.
#pragma once

#include <cstdint>

#include "json/value.h"
#include "model/sentence_record.h"
#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Divides `targetSec` over the leading `topics`, with query texts and seed ids; never fails.
Outcome allocate_topic_budgets(const AllocateTopicBudgetsRequest& request);
// Keeps candidate `ids` in list order up to a millisecond cap; replies in transcript order.
Outcome cap_ids_prefer_list_order(const CapIdsPreferListOrderRequest& request);
// Adds the best-scoring sentences that fit what `keepIds` leave of `budgetMs`; never fails.
Outcome fill_remaining_budget_greedy(const FillRemainingBudgetGreedyRequest& request);

// Returns `kept` (distinct ids that records have) plus the greedy additions that
// fit `budget_ms`, in no particular order.
model::IdList greedy_fill(const model::Sentences& sentences, model::IdList kept, int64_t budget_ms);

}  // namespace orvex::ops
