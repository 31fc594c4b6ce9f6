// Story assembly: pair score, integrity checks, merged-export verdict and content score.
#pragma once

#include "json/value.h"
#include "ops/outcome.h"

namespace orvex::ops {

Outcome simple_pair_score(const json::Object& request);
Outcome evaluate_story_integrity(const json::Object& request);
Outcome story_assembly_blocks_merged_export(const json::Object& request);
Outcome score_story_assembly_content(const json::Object& request);

}  // namespace orvex::ops
