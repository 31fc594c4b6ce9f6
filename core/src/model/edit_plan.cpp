#include "model/edit_plan.h"

#include <algorithm>
#include <array>
#include <utility>

namespace orvex::model::edit_plan {
namespace {

using model::IdTable;

static_assert(kOperationNames.size() == static_cast<size_t>(OpKind::SetStrategy) + 1,
              "one name per kind");

// Returns whether `names` holds `name`.
template <size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Where an error points: nowhere, at its operation, or at a fixed member.
enum class PathKind { None, Operation, Operations, TargetDuration };

struct ErrorText {
  std::string_view code;
  std::string_view message;
  PathKind path;
};

// Indexed by ErrorCode.
constexpr ErrorText kErrors[] = {
    {"not_object", "plan must be a JSON object", PathKind::None},
    {"operations_empty", "operations must be a non-empty array", PathKind::Operations},
    {"op_not_object", "operation must be object", PathKind::Operation},
    {"op_missing", "missing op", PathKind::Operation},
    {"op_unknown", "unknown op: ", PathKind::Operation},
    {"span_id_empty", "move requires span_id", PathKind::Operation},
    {"position_invalid", "move requires non-negative position", PathKind::Operation},
    {"label_invalid", "label requires span_id and role", PathKind::Operation},
    {"span_id_empty", "compress requires span_id", PathKind::Operation},
    {"strategy_invalid", "set_strategy has unknown strategy", PathKind::Operation},
    {"target_duration_invalid", "target_duration must be a non-negative number",
     PathKind::TargetDuration},
    {"operations_empty", "no valid operations after normalize", PathKind::Operations},
};

const ErrorText& text_of(ErrorCode code) {
  return kErrors[static_cast<size_t>(code)];
}

std::string operation_path(size_t index) {
  return "operations[" + std::to_string(index) + "]";
}

std::string schema_version_message(int64_t version) {
  return "unexpected schemaVersion " + std::to_string(version) + "; coercing to 1";
}

std::string unknown_span_message(std::string_view id) {
  std::string out = "span_id not in graph: ";
  out += id;
  return out;
}

std::string unknown_strategy_message(std::string_view strategy) {
  return "unknown strategy " + std::string(strategy) + "; ignored";
}

// An issue object {code, message[, path]}, holding exactly its members.
json::Value issue(std::string_view code, std::string message, std::optional<std::string> path) {
  std::vector<json::Member> members;
  members.reserve(3);
  members.emplace_back("code", code);
  members.emplace_back("message", std::move(message));
  if (path) members.emplace_back("path", std::move(*path));
  return json::Object::from_members(std::move(members));
}

json::Value error_to_json(const Error& error) {
  const ErrorText& t = text_of(error.code);
  std::optional<std::string> path;
  switch (t.path) {
    case PathKind::None:
      break;
    case PathKind::Operation:
      path = operation_path(error.operation);
      break;
    case PathKind::Operations:
      path = "operations";
      break;
    case PathKind::TargetDuration:
      path = "target_duration";
      break;
  }
  return issue(t.code, error_message(error), std::move(path));
}

json::Array id_texts(const IdTable& table, std::span<const model::IdNum> ids) {
  json::Array out;
  out.reserve(ids.size());
  for (model::IdNum id : ids) out.emplace_back(table.text(id));
  return out;
}

json::Value operation_to_json(const Plan& plan, const Operation& op, const IdTable& table) {
  std::vector<json::Member> members;
  members.reserve(3);
  members.emplace_back("op", op_name(op.kind));
  switch (op.kind) {
    case OpKind::Keep:
    case OpKind::Pin:
    case OpKind::Delete:
      members.emplace_back("span_ids", id_texts(table, plan.ids_of(op)));
      break;
    case OpKind::Move:
      members.emplace_back("position", json::Value::integer(op.number));
      members.emplace_back("span_id", table.text(op.id));
      break;
    case OpKind::Label:
      members.emplace_back("role", plan.text_of(op));
      members.emplace_back("span_id", table.text(op.id));
      break;
    case OpKind::Compress:
      members.emplace_back("span_id", table.text(op.id));
      members.emplace_back("target_seconds", json::Value::integer(op.number));
      break;
    case OpKind::SetStrategy:
      members.emplace_back("strategy", plan.text_of(op));
      break;
  }
  return json::Object::from_members(std::move(members));
}

json::Value constraints_to_json(const Constraints& c, const IdTable& table) {
  json::Object out;
  if (!c.exclude.empty()) out.set("exclude_span_ids", id_texts(table, c.exclude));
  if (!c.must_keep.empty()) out.set("must_keep_span_ids", id_texts(table, c.must_keep));
  if (c.preserve_order) out.set("preserve_order", *c.preserve_order);
  if (c.theme_id) out.set("theme_id", *c.theme_id);
  return out;
}

// The normalized plan object; the plan's lists are freed as they are written.
json::Value plan_to_json(Plan&& plan, const IdTable& table) {
  json::Object out;
  if (plan.constraints) out.set("constraints", constraints_to_json(*plan.constraints, table));
  out.set("exclude_topics", json::string_array(plan.exclude_topics));
  if (plan.goal) out.set("goal", *plan.goal);
  out.set("include_topics", json::string_array(plan.include_topics));
  json::Array operations;
  operations.reserve(plan.operations.size());
  for (const Operation& op : plan.operations) {
    operations.push_back(operation_to_json(plan, op, table));
  }
  std::vector<Operation>().swap(plan.operations);
  model::IdList().swap(plan.listed);
  out.set("operations", std::move(operations));
  if (plan.rationale) out.set("rationale_short", *plan.rationale);
  out.set("schemaVersion", json::Value::integer(1));
  if (plan.strategy) out.set("strategy", *plan.strategy);
  if (plan.target_duration) out.set("target_duration", std::move(*plan.target_duration));
  return out;
}

}  // namespace

model::IdNum Plan::id_at(const UnknownSpan& u) const {
  const Operation& op = operations[u.operation];
  switch (op.kind) {
    case OpKind::Keep:
    case OpKind::Pin:
    case OpKind::Delete:
      return listed[op.ids_begin + u.position];
    default:
      return op.id;
  }
}

std::optional<OpKind> op_kind(std::string_view name) {
  for (size_t k = 0; k < kOperationNames.size(); ++k) {
    if (name == kOperationNames[k]) return static_cast<OpKind>(k);
  }
  return std::nullopt;
}

std::string_view op_name(OpKind kind) {
  return kOperationNames[static_cast<size_t>(kind)];
}

bool is_strategy_name(std::string_view name) {
  return among(kStrategyNames, name);
}

bool is_preserve_order_mode(std::string_view mode) {
  return among(kPreserveOrderModes, mode);
}

std::string error_message(const Error& error) {
  std::string out(text_of(error.code).message);
  if (error.code == ErrorCode::OpUnknown) out += error.name;
  return out;
}

json::Array warning_messages(const ValidationReport& report, const IdTable& table) {
  json::Array out;
  out.reserve(report.unknown_spans.size() + 2);
  if (report.schema_version) out.emplace_back(schema_version_message(*report.schema_version));
  for (const UnknownSpan& u : report.unknown_spans) {
    out.emplace_back(unknown_span_message(table.text(report.plan->id_at(u))));
  }
  if (report.unknown_strategy) out.emplace_back(unknown_strategy_message(*report.unknown_strategy));
  return out;
}

// The id text an unknown-span record points at, read from the written plan.
std::string_view written_id(const json::Value& plan, const UnknownSpan& u) {
  const json::Value& op = plan.get("operations")->as_array()[u.operation];
  if (const json::Value* ids = op.get("span_ids")) return ids->as_array()[u.position].as_string();
  return op.get("span_id")->as_string();
}

json::Value report_to_json(ValidationReport&& report, IdTable&& table) {
  json::Array errors;
  errors.reserve(report.errors.size());
  for (const Error& e : report.errors) errors.push_back(error_to_json(e));
  const bool ok = report.ok();

  // A plan with errors is written only when an operation survived; without
  // operations there are no unknown spans either.
  std::optional<json::Value> plan;
  if (report.plan) {
    plan = !ok && report.plan->operations.empty() ? json::Value(nullptr)
                                                  : plan_to_json(std::move(*report.plan), table);
    report.plan.reset();
  }
  // The warnings take their id texts from the written plan, so that the table
  // can go first: with a million unknown spans the warnings are the largest
  // part of the reply, and the table would otherwise stay beside them.
  { IdTable gone = std::move(table); }

  json::Array warnings;
  warnings.reserve(report.unknown_spans.size() + 2);
  if (report.schema_version) {
    warnings.push_back(
        issue("schema_version", schema_version_message(*report.schema_version), std::nullopt));
  }
  for (const UnknownSpan& u : report.unknown_spans) {
    warnings.push_back(issue("unknown_span", unknown_span_message(written_id(*plan, u)),
                             operation_path(u.operation)));
  }
  if (report.unknown_strategy) {
    warnings.push_back(issue("strategy_unknown", unknown_strategy_message(*report.unknown_strategy),
                             std::nullopt));
  }

  json::Object out;
  out.set("errors", std::move(errors));
  out.set("ok", ok);
  if (plan) out.set("plan", std::move(*plan));
  out.set("warnings", std::move(warnings));
  return out;
}

}  // namespace orvex::model::edit_plan
