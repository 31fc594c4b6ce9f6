// Essence length: target length from a user's request, and folding a story plan's slots to it.
// Each operation has its own file, named after it.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Reads a requested length and the essence-cut signals from the user's `text`:
// {durationOnly, signals…, targetSec}; never fails.
Outcome parse_flash_essence(const ParseFlashEssenceRequest& request);
// Drops the optional slots of `plan` that `targetSec` cannot fit and gives each kept
// slot a length ceiling; never fails.
Outcome fold_plan_slots_for_duration(const FoldPlanSlotsForDurationRequest& request);

}  // namespace orvex::ops
