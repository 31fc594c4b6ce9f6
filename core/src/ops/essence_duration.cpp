/*
 * Both operations ignore the request object and return an unavailable outcome that carries their
 * own name.
 */
#include "ops/essence_duration.h"

namespace orvex::ops {

Outcome parse_flash_essence(const json::Object&) { return Outcome::unavailable("parse_flash_essence"); }

Outcome fold_plan_slots_for_duration(const json::Object&) { return Outcome::unavailable("fold_plan_slots_for_duration"); }

}  // namespace orvex::ops
