// How well a piece of evidence supports a claim.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Returns {"score": pair score of the typed `claim` and `evidence` strings}; never fails.
Outcome simple_pair_score(const SimplePairScoreRequest& request);

}  // namespace orvex::ops
