// What an operation returns to the request host.
#pragma once

#include <optional>
#include <string>

#include "json/value.h"

namespace orvex::ops {

struct Outcome {
  json::Value result;
  // Set only when apply_edit_plan rejects its plan: the failure envelope's message.
  std::optional<std::string> rejection;

  static Outcome ok(json::Value v) { return Outcome{std::move(v), std::nullopt}; }
  static Outcome rejected(std::string message) {
    return Outcome{json::Value(), std::move(message)};
  }
};

// An operation reads its request object (members beside `op`; typed members
// already checked and stored under their primary names) and returns its outcome.
// The request is the operation's own: it may move out or drop what it has read,
// which keeps the peak memory of a large request low.
using OperationFn = Outcome (*)(json::Object&& request);

}  // namespace orvex::ops
