// Dividing a target length over the transcript's topics, with query texts.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Divides `targetSec` over the leading `topics`, with query texts and seed ids; never fails.
Outcome allocate_topic_budgets(const AllocateTopicBudgetsRequest& request);

}  // namespace orvex::ops
