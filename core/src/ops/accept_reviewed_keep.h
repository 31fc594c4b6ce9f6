// Accepting a language model's reviewed keep list, judged by the claim seeds.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Decides between the reviewed plan, the reviewed plan with claim seeds added
// back, and the rule plan. Never fails: returns {accepted, debug, plan, source, warnings}.
Outcome accept_reviewed_keep(const AcceptReviewedKeepRequest& request);

}  // namespace orvex::ops
