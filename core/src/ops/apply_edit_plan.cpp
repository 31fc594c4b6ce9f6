#include "ops/apply_edit_plan.h"

namespace orvex::ops {

Outcome apply_edit_plan(const json::Object&) { return Outcome::unavailable("apply_edit_plan"); }

}  // namespace orvex::ops
