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
  // An operation whose code has not landed yet: a request failure, never an invented result.
  static Outcome unavailable(const char* op) {
    return Outcome{json::Value(),
                   std::string("operation `") + op + "` is not available in this build", true};
  }
  bool unavailable_op = false;
};

// An operation reads its request object (members beside `op`; typed members
// already checked and stored under their primary names) and returns its outcome.
using OperationFn = Outcome (*)(const json::Object& request);

}  // namespace orvex::ops
