/*
 * Writes the results of edit plan validation as JSON through json::StreamWriter: errors, warnings
 * and the normalized plan, with keys written in sorted order by hand. Error codes index a fixed
 * table of code, message and path kind. Unknown spans are stored as an operation index plus
 * position and turned into id text through the IdTable only when written. Also maps between
 * operation kinds and their names, checks strategy and preserve-order names, and builds the same
 * messages as plain strings for callers that build Values.
 */
#include "model/edit_plan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace orvex::model::edit_plan {
namespace {

using model::IdTable;

// kOperationNames is indexed by OpKind, so op_kind and op_name convert by position; the assertion
// ties the array's size to SetStrategy being the last kind.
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

// No bounds check: code must be a valid ErrorCode, and kErrors must keep ErrorCode order. Two
// pairs of entries share a code string but differ in message.
const ErrorText& text_of(ErrorCode code) {
  return kErrors[static_cast<size_t>(code)];
}

// The decimal text of `n`, in `buf`.
std::string_view decimal(char (&buf)[24], int64_t n) {
  // 24 bytes hold any int64 in decimal, sign included.
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  return {buf, static_cast<size_t>(res.ptr - buf)};
}

// Same text as the schema_version warning that write_report builds in pieces; the two must change
// together.
std::string schema_version_message(int64_t version) {
  return "unexpected schemaVersion " + std::to_string(version) + "; coercing to 1";
}

constexpr std::string_view kUnknownSpan = "span_id not in graph: ";

std::string unknown_strategy_message(std::string_view strategy) {
  return "unknown strategy " + std::string(strategy) + "; ignored";
}

// Writes the path "operations[<index>]".
void write_operation_path(json::StreamWriter& out, size_t index) {
  char buf[24];
  out.string({"operations[", decimal(buf, static_cast<int64_t>(index)), "]"});
}

void write_error(json::StreamWriter& out, const Error& error) {
  const ErrorText& t = text_of(error.code);
  out.begin_object();
  out.key("code");
  out.string(t.code);
  out.key("message");
  // Only op_unknown gets a suffix, the unknown name itself; every other code adds an empty piece.
  out.string({t.message, error.code == ErrorCode::OpUnknown ? error.name : std::string_view()});
  // The path member is written only when the table gives a place; not_object has none.
  switch (t.path) {
    case PathKind::None:
      break;
    case PathKind::Operation:
      out.key("path");
      write_operation_path(out, error.operation);
      break;
    case PathKind::Operations:
      out.key("path");
      out.string("operations");
      break;
    case PathKind::TargetDuration:
      out.key("path");
      out.string("target_duration");
      break;
  }
  out.end_object();
}

void write_ids(json::StreamWriter& out, const IdTable& table, std::span<const model::IdNum> ids) {
  out.begin_array();
  for (model::IdNum id : ids) out.string(table.text(id));
  out.end_array();
}

void write_strings(json::StreamWriter& out, const std::vector<std::string>& texts) {
  out.begin_array();
  for (const std::string& text : texts) out.string(text);
  out.end_array();
}

void write_operation(json::StreamWriter& out, const Plan& plan, const Operation& op,
                     const IdTable& table) {
  out.begin_object();
  out.key("op");
  out.string(op_name(op.kind));
  switch (op.kind) {
    case OpKind::Keep:
    case OpKind::Pin:
    case OpKind::Delete:
      out.key("span_ids");
      // Keep, pin and delete list several ids, taken from the plan's shared list of ids for this
      // operation.
      write_ids(out, table, plan.ids_of(op));
      break;
    case OpKind::Move:
      // op.number holds the position for move and the target seconds for compress.
      out.key("position");
      out.integer(op.number);
      out.key("span_id");
      out.string(table.text(op.id));
      break;
    case OpKind::Label:
      out.key("role");
      // plan.text_of supplies the operation's text, written here as the role and below as the
      // strategy.
      out.string(plan.text_of(op));
      out.key("span_id");
      out.string(table.text(op.id));
      break;
    case OpKind::Compress:
      out.key("span_id");
      out.string(table.text(op.id));
      out.key("target_seconds");
      out.integer(op.number);
      break;
    case OpKind::SetStrategy:
      out.key("strategy");
      out.string(plan.text_of(op));
      break;
  }
  out.end_object();
}

// Writes the member `name` when `text` holds one.
void write_optional(json::StreamWriter& out, json::MemberName name,
                    const std::optional<std::string>& text) {
  // An absent value writes no key at all, not a null.
  if (!text) return;
  out.key(name);
  out.string(*text);
}

void write_constraints(json::StreamWriter& out, const Constraints& c, const IdTable& table) {
  out.begin_object();
  // Empty id lists are left out, while the topic lists in write_plan are always written, even when
  // empty.
  if (!c.exclude.empty()) {
    out.key("exclude_span_ids");
    write_ids(out, table, c.exclude);
  }
  if (!c.must_keep.empty()) {
    out.key("must_keep_span_ids");
    write_ids(out, table, c.must_keep);
  }
  write_optional(out, "preserve_order", c.preserve_order);
  write_optional(out, "theme_id", c.theme_id);
  out.end_object();
}

// Writes the normalized plan object.
void write_plan(json::StreamWriter& out, const Plan& plan, const IdTable& table) {
  out.begin_object();
  if (plan.constraints) {
    out.key("constraints");
    write_constraints(out, *plan.constraints, table);
  }
  out.key("exclude_topics");
  write_strings(out, plan.exclude_topics);
  write_optional(out, "goal", plan.goal);
  out.key("include_topics");
  write_strings(out, plan.include_topics);
  out.key("operations");
  out.begin_array();
  for (const Operation& op : plan.operations) write_operation(out, plan, op, table);
  out.end_array();
  write_optional(out, "rationale_short", plan.rationale);
  out.key("schemaVersion");
  // Always written as 1, whatever the request held; another version shows up only as a warning.
  out.integer(1);
  write_optional(out, "strategy", plan.strategy);
  if (plan.target_duration) {
    out.key("target_duration");
    out.value(*plan.target_duration);
  }
  out.end_object();
}

}  // namespace

model::IdNum Plan::id_at(const UnknownSpan& u) const {
  // u.operation indexes operations. For list operations, u.position is the offset within that
  // operation's ids in listed; for the rest, the operation's single id is the unknown span.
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
  // A linear scan over the names; an unknown name gives nullopt.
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
  // The extra 2 leaves room for at most one schema-version warning and one strategy warning.
  out.reserve(report.unknown_spans.size() + 2);
  // The order matches write_report: schema version first, then unknown spans, then the unknown
  // strategy.
  if (report.schema_version) out.emplace_back(schema_version_message(*report.schema_version));
  for (const UnknownSpan& u : report.unknown_spans) {
    std::string message(kUnknownSpan);
    message += table.text(report.plan->id_at(u));
    out.emplace_back(std::move(message));
  }
  if (report.unknown_strategy) out.emplace_back(unknown_strategy_message(*report.unknown_strategy));
  return out;
}

void write_report(json::StreamWriter& out, const ValidationReport& report, const IdTable& table) {
  // ok is computed once and used both for the member and for the choice between a plan and null.
  const bool ok = report.ok();
  out.begin_object();
  out.key("errors");
  out.begin_array();
  for (const Error& e : report.errors) write_error(out, e);
  out.end_array();
  out.key("ok");
  out.boolean(ok);
  // With no plan in the report the member is left out entirely; with errors and no surviving
  // operations it is null.
  if (report.plan) {
    out.key("plan");
    // A plan with errors is written only when an operation survived; without
    // operations there are no unknown spans either.
    if (!ok && report.plan->operations.empty()) {
      out.null();
    } else {
      write_plan(out, *report.plan, table);
    }
  }
  out.key("warnings");
  out.begin_array();
  if (report.schema_version) {
    char buf[24];
    out.begin_object();
    out.key("code");
    out.string("schema_version");
    out.key("message");
    out.string(
        {"unexpected schemaVersion ", decimal(buf, *report.schema_version), "; coercing to 1"});
    out.end_object();
  }
  for (const UnknownSpan& u : report.unknown_spans) {
    out.begin_object();
    out.key("code");
    out.string("unknown_span");
    out.key("message");
    // report.plan is dereferenced here, so any report with unknown spans must carry a plan.
    out.string({kUnknownSpan, table.text(report.plan->id_at(u))});
    out.key("path");
    write_operation_path(out, u.operation);
    out.end_object();
  }
  if (report.unknown_strategy) {
    out.begin_object();
    out.key("code");
    out.string("strategy_unknown");
    out.key("message");
    // The strategy warning has no path member, unlike the unknown-span warnings.
    out.string({"unknown strategy ", *report.unknown_strategy, "; ignored"});
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

}  // namespace orvex::model::edit_plan
