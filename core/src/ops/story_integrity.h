// Story assembly: pair score, integrity checks, merged-export verdict and content score.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Returns {"score": pair score of the typed `claim` and `evidence` strings}; never fails.
Outcome simple_pair_score(const SimplePairScoreRequest& request);
// Returns {"blocking","checks","pass","scoreDelta"} for the request's `phases`, `plan` and
// `theme`; wrongly typed members read as absent, so it never fails.
Outcome evaluate_story_integrity(const EvaluateStoryIntegrityRequest& request);
// Returns {"blocked": whether the merged `integrity` result blocks the export}; never fails.
Outcome story_assembly_blocks_merged_export(const StoryAssemblyBlocksMergedExportRequest& request);
// Returns {"score": weighted content score of the request's `phases` under its `plan`}, rounded
// to 4 decimals (null when not finite); never fails.
Outcome score_story_assembly_content(const ScoreStoryAssemblyContentRequest& request);

}  // namespace orvex::ops
