// Edit-plan application: turns a valid plan over the transcript into a playlist of clips.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Validates the request's `plan` against the ids of the request's `project` and
// returns {deletedSpanIds, keptDurationSec, keptSpanIds, labels, playlist,
// strategy, warnings}; a plan with validation errors is rejected
// (Error::rejected) with "Invalid Edit Plan: " and the error messages joined
// by "; ". Fails as read_transcript and validate_plan do on a plan or
// transcript too large for the program's records.
Outcome apply_edit_plan(const ApplyEditPlanRequest& request);

}  // namespace orvex::ops
