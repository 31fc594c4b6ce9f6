#include "ops/hybrid_keep.h"

namespace orvex::ops {

Outcome finalize_hybrid_plan(const json::Object&) { return Outcome::unavailable("finalize_hybrid_plan"); }

Outcome accept_reviewed_keep(const json::Object&) { return Outcome::unavailable("accept_reviewed_keep"); }

Outcome apply_llm_delta(const json::Object&) { return Outcome::unavailable("apply_llm_delta"); }

Outcome merge_llm_review(const json::Object&) { return Outcome::unavailable("merge_llm_review"); }

}  // namespace orvex::ops
