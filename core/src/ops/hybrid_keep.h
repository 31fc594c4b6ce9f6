// Hybrid keep: reconciling a rule-based draft plan with a language model's plan or
// change list. Each operation has its own file, named after it.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Drops promotional spans from the plan's keep list and, when the utterance asks
// for the conclusion first, restructures the plan to open with a conclusion span.
// Never fails: returns {droppedPromo, plan, warnings}.
Outcome finalize_hybrid_plan(const FinalizeHybridPlanRequest& request);
// Decides between the reviewed plan, the reviewed plan with claim seeds added
// back, and the rule plan. Never fails: returns {accepted, debug, plan, source, warnings}.
Outcome accept_reviewed_keep(const AcceptReviewedKeepRequest& request);
// Applies a language model's change list (deletions, one move, labels, rationale)
// conservatively to the rule plan. Never fails: returns {deleted, plan, warnings}.
Outcome apply_llm_delta(const ApplyLlmDeltaRequest& request);
// Merges a language model's full plan into the rule plan, keeping only pool spans
// and pinning claim seeds. Never fails: returns {debug, plan, warnings}.
Outcome merge_llm_review(const MergeLlmReviewRequest& request);

}  // namespace orvex::ops
