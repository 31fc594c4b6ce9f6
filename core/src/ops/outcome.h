// What an operation returns to the request host.
#pragma once

#include "errors.h"
#include "json/value.h"

namespace orvex::ops {

// The operation's result for the success envelope; or apply_edit_plan's
// rejection of its plan (Error::rejected), or a limit of the program reached
// (Error::request_failed). Inside an operation nothing else fails.
using Outcome = Result<json::Value>;

}  // namespace orvex::ops
