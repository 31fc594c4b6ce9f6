// Edit-plan validation: normalizes a raw plan and lists its errors and warnings.
#pragma once

#include <string>
#include <vector>

#include "json/value.h"
#include "model/edit_plan.h"
#include "ops/id_set.h"
#include "ops/outcome.h"

namespace orvex::ops {

// Checks `plan` against the span ids in `known_span_ids` (empty: no span check)
// and returns its normalized form with the errors and warnings in the order
// raised. Never fails: every problem becomes an issue or a silent drop.
edit_plan::ValidationReport validate_plan(const json::Value& plan, const IdSet& known_span_ids);
// The same on a plan the caller gives up: its operations are freed as they are
// normalized.
edit_plan::ValidationReport validate_plan(json::Value&& plan, const IdSet& known_span_ids);

// Returns the validation report of the request's `plan` and `known_span_ids`
// as a success; never rejects.
Outcome validate_edit_plan(json::Object&& request);

}  // namespace orvex::ops
