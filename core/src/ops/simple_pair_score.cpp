// simple_pair_score: how well a piece of evidence supports a claim.
#include "json/lenient.h"
#include "model/pair_score.h"
#include "ops/story_integrity.h"

namespace orvex::ops {

Outcome simple_pair_score(json::Object&& request) {
  json::Object result;
  result.set("score", pair_score(json::string_member(request, "claim"),
                                 json::string_member(request, "evidence")));
  return Outcome::ok(std::move(result));
}

}  // namespace orvex::ops
