/*
 * Two fixed replies that ignore their request: pong with the version, and the core's name with the
 * version.
 */
#include "ops/ping.h"

#include "base/version.h"

namespace orvex::ops {

Outcome ping(const NoRequest&) {
  json::Object o;
  o.set("pong", true);
  o.set("version", base::kVersion);
  return o;
}

Outcome version(const NoRequest&) {
  json::Object o;
  o.set("name", "orvex-core");
  o.set("version", base::kVersion);
  return o;
}

}  // namespace orvex::ops
