// The two trivial operations: liveness and version.
#pragma once

#include "json/value.h"
#include "ops/outcome.h"

namespace orvex::ops {

// The one version string of orvex-core.
inline constexpr const char* kVersion = "0.1.0";

// {"pong":true,"version":"0.1.0"}
Outcome ping(json::Object&& request);
// {"name":"orvex-core","version":"0.1.0"}
Outcome version(json::Object&& request);

}  // namespace orvex::ops
