// Whether an integrity report blocks a merged export.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Returns {"blocked": whether the merged `integrity` result blocks the export}; never fails.
Outcome story_assembly_blocks_merged_export(const StoryAssemblyBlocksMergedExportRequest& request);

}  // namespace orvex::ops
