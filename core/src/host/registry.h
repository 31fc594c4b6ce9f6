// The one table of operations: name, summary, typed request, function.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"
#include "json/field_help.h"
#include "json/raw.h"
#include "ops/outcome.h"

namespace orvex::host {

// The request's members beside `op`, in input order: each decoded key and its value.
using Members = std::span<const std::pair<std::string_view, json::Raw>>;

struct Operation {
  const char* name;
  // What it does, in one line: the field reference and README.md's table show it.
  std::string_view summary;
  // Reads `members` into the operation's typed request and runs the operation.
  // Fails with "invalid request JSON: " and the request's first field error,
  // or as the operation does.
  ops::Outcome (*run)(Members members);
  // Reads `members` as run() does, without running the operation; fails with its field error.
  Status (*check)(Members members);
  // Returns the operation's declared members, in declaration order, with the
  // members of their nested shapes.
  std::vector<json::MemberHelp> (*fields)();
};

// The seventeen operations in their fixed order.
std::span<const Operation> operations();
// Returns the operation named exactly `name`, or nullptr.
const Operation* find_operation(std::string_view name);
// "unknown variant `<name>`, expected one of `ping`, ..." listing every operation.
std::string unknown_operation_message(std::string_view name);

}  // namespace orvex::host
