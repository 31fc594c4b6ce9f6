// The edit-plan shapes shared by validation and application: the normalized
// plan with its ids as numbers of the request's id table, the validation
// report with compact issue records, the operation kinds and the fixed names a
// plan may use. Texts of issues and ids are made only when a reply is built.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/stream_writer.h"
#include "json/value.h"
#include "model/id_table.h"

namespace orvex::model::edit_plan {

enum class OpKind { Keep, Pin, Delete, Move, Label, Compress, SetStrategy };
// The operation names, in the order of OpKind.
inline constexpr std::array<std::string_view, 7> kOperationNames{
    "keep", "pin", "delete", "move", "label", "compress", "set_strategy"};
// The four editing strategies.
inline constexpr std::array<std::string_view, 4> kStrategyNames{"directed_story", "clean_clip",
                                                                "smart_clip", "custom"};
// The preserve-order modes of a plan's constraints.
inline constexpr std::array<std::string_view, 3> kPreserveOrderModes{"free", "story", "source"};

// One normalized operation; which members count depends on its kind. Kept
// small: a plan can hold millions of operations.
struct Operation {
  OpKind kind = OpKind::Keep;
  model::IdNum id{};     // move, label, compress: the span id
  int64_t number = 0;    // move: the position; compress: the target seconds
  size_t ids_begin = 0;  // keep, pin, delete: the run [ids_begin, ids_end) of Plan::listed
  size_t ids_end = 0;
  model::TextNum text{};  // label: its role; set_strategy: its strategy (a number of Plan::texts)
};

struct Constraints {
  std::optional<std::string> preserve_order;  // one of the preserve-order modes
  model::IdList must_keep;
  std::optional<std::string> theme_id;
  model::IdList exclude;
};

// A span id that is not a known span: the id at `position` among the ids of
// the normalized operation at index `operation` (0 for a single span_id).
struct UnknownSpan {
  uint32_t operation;
  uint32_t position;
};

// A normalized plan. Every id is a number of the id table it was validated with.
struct Plan {
  std::vector<Operation> operations;
  model::IdList listed;                 // the ids of keep, pin and delete operations, one run each
  model::TextTable texts;               // the roles and strategies, each stored once
  std::optional<std::string> strategy;  // a known strategy name
  std::optional<json::Value> target_duration;  // null or whole seconds, when given
  std::optional<Constraints> constraints;
  std::vector<std::string> include_topics;
  std::vector<std::string> exclude_topics;
  std::optional<std::string> rationale;
  std::optional<std::string> goal;

  // Returns the ids of a keep, pin or delete operation; empty for other kinds.
  std::span<const model::IdNum> ids_of(const Operation& op) const {
    return {listed.data() + op.ids_begin, op.ids_end - op.ids_begin};
  }
  // Returns the role of a label or the strategy of a set_strategy operation.
  std::string_view text_of(const Operation& op) const { return texts.text(op.text); }
  // Returns the id an unknown-span record points at.
  model::IdNum id_at(const UnknownSpan& u) const;
};

enum class ErrorCode {
  NotObject,
  OperationsEmpty,
  OpNotObject,
  OpMissing,
  OpUnknown,
  MoveSpanIdEmpty,
  PositionInvalid,
  LabelInvalid,
  CompressSpanIdEmpty,
  StrategyInvalid,
  TargetDurationInvalid,
  NoValidOperations,
};

// One error; `operation` is the index in the input operation list where the code has such a path.
struct Error {
  ErrorCode code;
  size_t operation = 0;
  std::string name;  // OpUnknown: the operation name as normalized
};

// The report. Warnings come in a fixed order: the schema version, the unknown
// spans (in operation and id order), the unknown strategy.
struct ValidationReport {
  std::vector<Error> errors;
  std::optional<int64_t> schema_version;  // set when it was not 1
  std::vector<UnknownSpan> unknown_spans;
  std::optional<std::string> unknown_strategy;
  // The normalized plan; nullopt only when the input plan was not an object.
  std::optional<Plan> plan;

  bool ok() const { return errors.empty(); }
};

// Returns the kind named exactly `name` ("keep", "pin", ...), or nullopt for any other text.
std::optional<OpKind> op_kind(std::string_view name);
// Returns the name of a kind ("keep", "set_strategy", ...).
std::string_view op_name(OpKind kind);
// Returns whether `name` is one of kStrategyNames (exact, case-sensitive).
bool is_strategy_name(std::string_view name);
// Returns whether `mode` is one of kPreserveOrderModes (exact).
bool is_preserve_order_mode(std::string_view mode);

// Returns the message of an error ("missing op", "unknown op: trim", ...).
std::string error_message(const Error& error);
// Returns the message texts of the report's warnings, in order, as a JSON array of strings.
json::Array warning_messages(const ValidationReport& report, const model::IdTable& table);
// Writes the report as the result object {errors, ok, plan, warnings}:
// without `plan` when the report has none, `plan` null when there are errors
// and no operation survived; ids as their texts in `table`. Never fails.
void write_report(json::StreamWriter& out, const ValidationReport& report,
                  const model::IdTable& table);

}  // namespace orvex::model::edit_plan
