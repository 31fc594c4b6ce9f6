// Test support: an operation run on a request built as a tree, the way the
// program runs it (written out, read back, handled, its reply parsed).
#pragma once

#include <string_view>

#include "json/value.h"

namespace orvex::host {

// Returns the parsed reply object of the request `members` with `op` set to `op`.
json::Value reply_for(std::string_view op, json::Object members);
// Returns the `result` of that reply; null when the reply is a failure.
json::Value result_for(std::string_view op, json::Object members);

}  // namespace orvex::host
