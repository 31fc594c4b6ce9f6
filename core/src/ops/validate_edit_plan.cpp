#include "ops/validate_edit_plan.h"

namespace orvex::ops {

Outcome validate_edit_plan(const json::Object&) { return Outcome::unavailable("validate_edit_plan"); }

}  // namespace orvex::ops
