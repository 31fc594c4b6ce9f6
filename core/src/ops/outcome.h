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

}  // namespace orvex::ops
