// The edit-plan shapes shared by validation and application: issues, the
// validation report, the operation kinds and the fixed names a plan may use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace orvex::ops::edit_plan {

// One problem found in a plan; `path` points into the input plan (or, for
// unknown spans, into the normalized operation list).
struct Issue {
  std::string code;
  std::string message;
  std::optional<std::string> path;
};

struct ValidationReport {
  std::vector<Issue> errors;
  std::vector<Issue> warnings;
  // The normalized plan object, or null when there are errors and no operation
  // survived; nullopt only when the input plan was not an object.
  std::optional<json::Value> plan;

  bool ok() const { return errors.empty(); }
};

enum class OpKind { Keep, Pin, Delete, Move, Label, Compress, SetStrategy };

// Returns the kind named exactly `name` ("keep", "pin", ...), or nullopt for any other text.
std::optional<OpKind> op_kind(std::string_view name);
// Returns whether `name` is one of the four editing strategies (exact, case-sensitive).
bool is_strategy_name(std::string_view name);
// Returns whether `mode` is one of the preserve-order modes "free", "story", "source" (exact).
bool is_preserve_order_mode(std::string_view mode);

// Returns the issue as an object with `code`, `message` and, when set, `path`.
json::Value issue_to_json(const Issue& issue);
// Returns the report as the result object {errors, ok, plan, warnings}, without
// `plan` when the report has none.
json::Value report_to_json(const ValidationReport& report);
// The same, moving the normalized plan into the result.
json::Value report_to_json(ValidationReport&& report);

}  // namespace orvex::ops::edit_plan
