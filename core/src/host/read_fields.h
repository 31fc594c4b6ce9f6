// The typed fields of an operation's request: names and aliases, duplicates,
// value kinds, required fields. Every field error is worded here.
#pragma once

#include <vector>

#include "host/failure.h"
#include "host/registry.h"
#include "json/value.h"

namespace orvex::host {

// Builds the object the operation receives from the request's members (in
// input order): for a generic operation all of them, a later duplicate
// winning; for a typed one its fields under their primary names, a nullable
// field given null left out. Fails with "invalid request JSON: " and the first
// field error met (duplicate or mistyped, in member order; then missing, in
// field order).
Result<json::Object> read_fields(const Operation& op, std::vector<json::Member> members);

}  // namespace orvex::host
