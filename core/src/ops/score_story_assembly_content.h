// One score for a candidate story assembly.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Returns {"score": weighted content score of the request's `phases` under its `plan`}, rounded
// to 4 decimals (null when not finite); never fails.
Outcome score_story_assembly_content(const ScoreStoryAssemblyContentRequest& request);

}  // namespace orvex::ops
