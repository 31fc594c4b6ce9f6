// Applying a language model's small change list to the rule plan, conservatively.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Applies a language model's change list (deletions, one move, labels, rationale)
// conservatively to the rule plan. Never fails: returns {deleted, plan, warnings}.
Outcome apply_llm_delta(const ApplyLlmDeltaRequest& request);

}  // namespace orvex::ops
