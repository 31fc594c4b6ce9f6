// simple_pair_score: how well a piece of evidence supports a claim.
#include "ops/simple_pair_score.h"

#include "model/pair_score.h"

namespace orvex::ops {

Outcome simple_pair_score(const SimplePairScoreRequest& request) {
  json::Object result;
  result.set("score", model::pair_score(request.claim, request.evidence));
  return result;
}

}  // namespace orvex::ops
