// Checking that an assembled story holds together.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Returns {"blocking","checks","pass","scoreDelta"} for the request's `phases`, `plan` and
// `theme`; wrongly typed members read as absent, so it never fails.
Outcome evaluate_story_integrity(const EvaluateStoryIntegrityRequest& request);

}  // namespace orvex::ops
