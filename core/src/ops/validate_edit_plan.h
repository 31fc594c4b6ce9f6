// Edit-plan validation: normalizes a raw plan and lists its errors and warnings.
#pragma once

#include "json/value.h"
#include "ops/outcome.h"

namespace orvex::ops {

Outcome validate_edit_plan(const json::Object& request);

}  // namespace orvex::ops
