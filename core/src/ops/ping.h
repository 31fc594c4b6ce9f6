// The two trivial operations: liveness and version.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// {"pong":true,"version":<the project version>}
Outcome ping(const NoRequest& request);
// {"name":"orvex-core","version":<the project version>}
Outcome version(const NoRequest& request);

}  // namespace orvex::ops
