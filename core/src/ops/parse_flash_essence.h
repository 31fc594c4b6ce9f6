// Essence length: target length from a user's request, and folding a story plan's slots to it.
#pragma once

#include "json/value.h"
#include "ops/outcome.h"

namespace orvex::ops {

Outcome parse_flash_essence(json::Object&& request);
Outcome fold_plan_slots_for_duration(json::Object&& request);

}  // namespace orvex::ops
