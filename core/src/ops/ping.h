// The two trivial operations: liveness and version.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// The one version string of orvex-core.
inline constexpr const char* kVersion = "0.1.0";

// {"pong":true,"version":"0.1.0"}
Outcome ping(const NoRequest& request);
// {"name":"orvex-core","version":"0.1.0"}
Outcome version(const NoRequest& request);

}  // namespace orvex::ops
