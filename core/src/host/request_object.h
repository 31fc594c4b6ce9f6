// Reading the request object: its `op` chooses the operation the moment it is
// read; every member is checked and kept as its text, to be read by the
// operation's declarations once the whole object is known to be well formed.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"
#include "host/registry.h"
#include "json/parser.h"

namespace orvex::host {

// The request object as read: its operation and its other members, in input order.
struct RequestObject {
  const Operation* op = nullptr;
  // Each member's decoded key and the text of its value.
  std::vector<std::pair<std::string, std::string_view>> members;
};

// Reads the top-level value of `parser` (recording into its document) as a
// request object. Fails with "invalid request JSON: " and the syntax or
// operation-selection message, followed by its position; leaves the parser
// just after the object, its document checked.
Result<RequestObject> read_request_object(json::Parser& parser);

}  // namespace orvex::host
