/*
 * Each of the three operations here ignores its request and answers with an unavailable outcome
 * that carries the operation's own name.
 */
#include "ops/essence_budget.h"

namespace orvex::ops {

Outcome allocate_topic_budgets(const json::Object&) { return Outcome::unavailable("allocate_topic_budgets"); }

Outcome cap_ids_prefer_list_order(const json::Object&) { return Outcome::unavailable("cap_ids_prefer_list_order"); }

Outcome fill_remaining_budget_greedy(const json::Object&) { return Outcome::unavailable("fill_remaining_budget_greedy"); }

}  // namespace orvex::ops
