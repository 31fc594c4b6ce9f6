// Edit-plan validation: normalizes a raw plan and lists its errors and warnings.
#pragma once

#include "json/raw.h"
#include "model/edit_plan.h"
#include "model/id_table.h"
#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Normalizes `plan` (a request value; absent reads as null), interning every
// id it names into `table`. Each id of a normalized operation that is not in
// `known_span_ids` is reported, unless that set is empty (no span check).
// Returns the normalized plan with its errors and warnings in the order raised:
// every problem of the plan becomes an issue or a silent drop. Fails only with
// "edit plan too large" (Error::request_failed), for a plan of more than
// 2^32 - 1 operations or ids in one operation, which its records cannot index.
Result<model::edit_plan::ValidationReport> validate_plan(const json::Raw& plan,
                                                         model::IdTable& table,
                                                         const model::IdBits& known_span_ids);

// Returns the validation report of the request's `plan` and `known_span_ids`
// as a success; never rejects, fails as validate_plan does.
Outcome validate_edit_plan(const ValidateEditPlanRequest& request);

}  // namespace orvex::ops
