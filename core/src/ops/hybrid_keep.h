// Hybrid keep: reconciling a rule-based draft plan with a language model's plan or change list.
#pragma once

#include "json/value.h"
#include "ops/outcome.h"

namespace orvex::ops {

Outcome finalize_hybrid_plan(const json::Object& request);
Outcome accept_reviewed_keep(const json::Object& request);
Outcome apply_llm_delta(const json::Object& request);
Outcome merge_llm_review(const json::Object& request);

}  // namespace orvex::ops
