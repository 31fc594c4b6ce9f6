// Reading the request object: its `op` chooses the operation the moment it is
// read, and members the operation never looks at are checked and dropped.
#pragma once

#include <string_view>
#include <vector>

#include "host/failure.h"
#include "host/registry.h"
#include "json/parser.h"
#include "json/value.h"

namespace orvex::host {

// The request object as read: its operation and the members it may read, in input order.
struct RequestObject {
  const Operation* op = nullptr;
  std::vector<json::Member> members;
};

// Reads the top-level value of `parser` (over `text`) as a request object.
// Fails with "invalid request JSON: " and the syntax or operation-selection
// message, followed by its position; leaves the parser just after the object.
Result<RequestObject> read_request_object(json::Parser& parser, std::string_view text);

// The failure for the parser's error: its message after "invalid request JSON: ", with its
// position in `text`.
Failure syntax_failure(const json::Parser& parser, std::string_view text);

}  // namespace orvex::host
