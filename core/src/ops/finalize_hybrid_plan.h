// Finalizing a hybrid plan: promotional speech out, the conclusion first when asked.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Drops promotional spans from the plan's keep list and, when the utterance asks
// for the conclusion first, restructures the plan to open with a conclusion span.
// Never fails: returns {droppedPromo, plan, warnings}.
Outcome finalize_hybrid_plan(const FinalizeHybridPlanRequest& request);

}  // namespace orvex::ops
