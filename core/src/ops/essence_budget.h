// Essence budgets: topic budgets and sentence selection within a millisecond budget.
#pragma once

#include "json/value.h"
#include "ops/outcome.h"

namespace orvex::ops {

Outcome allocate_topic_budgets(const json::Object& request);
Outcome cap_ids_prefer_list_order(const json::Object& request);
Outcome fill_remaining_budget_greedy(const json::Object& request);

}  // namespace orvex::ops
