// What an operation returns to the request host.
#pragma once

#include <memory>
#include <variant>

#include "errors.h"
#include "json/stream_writer.h"
#include "json/value.h"

namespace orvex::ops {

// The operation's result for the success envelope: a tree, or (for results
// large enough that building their tree costs more than writing them) a
// record that writes its own text, never null.
using OpResult = std::variant<json::Value, std::unique_ptr<const json::Writable>>;

// The result; or apply_edit_plan's rejection of its plan (Error::rejected), or
// a limit of the program reached (Error::request_failed). Inside an operation
// nothing else fails.
using Outcome = Result<OpResult>;

}  // namespace orvex::ops
