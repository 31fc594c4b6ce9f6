// Filling the rest of a duration budget with the best-scoring sentences.
#pragma once

#include <cstdint>

#include "model/sentence_record.h"
#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Adds the best-scoring sentences that fit what `keepIds` leave of `budgetMs`; never fails.
Outcome fill_remaining_budget_greedy(const FillRemainingBudgetGreedyRequest& request);

// Returns `kept` (distinct ids that records have) plus the greedy additions that
// fit `budget_ms`, in no particular order.
model::IdList greedy_fill(const model::Sentences& sentences, model::IdList kept, int64_t budget_ms);

}  // namespace orvex::ops
