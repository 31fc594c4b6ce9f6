// Story assembly: pair score, integrity checks, merged-export verdict and content score.
#pragma once

#include "json/value.h"
#include "ops/outcome.h"

namespace orvex::ops {

// Returns {"score": pair score of the typed `claim` and `evidence` strings}; never fails.
Outcome simple_pair_score(json::Object&& request);
// Returns {"blocking","checks","pass","scoreDelta"} for the request's `phases`, `plan` and
// `theme`; wrongly typed members read as absent, so it never fails.
Outcome evaluate_story_integrity(json::Object&& request);
// Returns {"blocked": whether the merged `integrity` result blocks the export}; never fails.
Outcome story_assembly_blocks_merged_export(json::Object&& request);
// Returns {"score": weighted content score of the request's `phases` under its `plan`}, rounded
// to 4 decimals (null when not finite); never fails.
Outcome score_story_assembly_content(json::Object&& request);

}  // namespace orvex::ops
