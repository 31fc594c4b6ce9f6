// Keeping listed sentences, in list order, until a target length is reached.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Keeps candidate `ids` in list order up to a millisecond cap; replies in transcript order.
Outcome cap_ids_prefer_list_order(const CapIdsPreferListOrderRequest& request);

}  // namespace orvex::ops
