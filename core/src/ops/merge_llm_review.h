// Merging a language model's full plan into the rule plan.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Merges a language model's full plan into the rule plan, keeping only pool spans
// and pinning claim seeds. Never fails: returns {debug, plan, warnings}.
Outcome merge_llm_review(const MergeLlmReviewRequest& request);

}  // namespace orvex::ops
