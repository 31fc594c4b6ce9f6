// Folding a story plan's slots to a target length.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Drops the optional slots of `plan` that `targetSec` cannot fit and gives each kept
// slot a length ceiling; never fails.
Outcome fold_plan_slots_for_duration(const FoldPlanSlotsForDurationRequest& request);

}  // namespace orvex::ops
