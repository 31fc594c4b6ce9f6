#include "ops/validate_edit_plan.h"

#include <cmath>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "json/lenient.h"
#include "json/writer.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::ops {
namespace {

using edit_plan::Error;
using edit_plan::ErrorCode;
using edit_plan::Operation;
using edit_plan::OpKind;
using edit_plan::Plan;
using model::IdBits;
using model::IdList;
using model::IdTable;

// Returns the first of `names` present in `o`; a later name is looked up only
// when every earlier one is absent (present-but-unusable does not fall through).
const json::Value* first_present(const json::Object& o,
                                 std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (const json::Value* v = o.find(name)) return v;
  }
  return nullptr;
}

std::string trimmed_string_member(const json::Object& op,
                                  std::initializer_list<std::string_view> names) {
  const json::Value* v = first_present(op, names);
  if (v && v->is_string()) return std::string(text::trim(v->as_string()));
  return {};
}

// The number a member holds, or the decimal a string member spells (no trimming);
// nullopt for any other value or a failed parse.
std::optional<double> number_or_decimal(const json::Value* v) {
  if (!v) return std::nullopt;
  if (v->is_number()) return v->number();
  if (v->is_string()) return text::parse_decimal(v->as_string());
  return std::nullopt;
}

std::string erase_all(std::string_view s, std::string_view word) {
  std::string out;
  out.reserve(s.size());
  size_t from = 0;
  for (size_t at = s.find(word); at != std::string_view::npos; at = s.find(word, from)) {
    out.append(s.substr(from, at - from));
    from = at + word.size();
  }
  out.append(s.substr(from));
  return out;
}

// Reads a compression target such as 45, "45", "45 seconds", "30s" or "90秒".
std::optional<double> compress_target(const json::Value* v) {
  if (!v) return std::nullopt;
  if (v->is_number()) return v->number();
  if (!v->is_string()) return std::nullopt;
  std::string s = text::to_lower(v->as_string());
  // The longer words go first so that "seconds" is not left as "onds".
  for (std::string_view unit : {"seconds", "second", "secs", "sec", "秒"}) s = erase_all(s, unit);
  std::string_view rest = text::trim_end(s);
  if (!rest.empty() && rest.back() == 's') rest.remove_suffix(1);
  return text::parse_decimal(text::trim(rest));
}

// Interns the id-list coercion of one list element into `out`: null skipped,
// strings trimmed, other values as their compact text, trimmed; empty items skipped.
void intern_coerced(IdTable& table, const json::Value& element, IdList& out) {
  if (element.is_null()) return;
  std::string_view t;
  std::string owned;
  if (element.is_string()) {
    t = text::trim(element.as_string());
  } else {
    owned = json::write(element);
    t = text::trim(owned);
  }
  if (!t.empty()) out.push_back(table.intern(t));
}

// Interns the id-list coercion of `list` (nothing when it is not an array) into `out`.
void intern_coerced_list(IdTable& table, const json::Value* list, IdList& out) {
  if (list == nullptr || !list->is_array()) return;
  for (const json::Value& element : list->as_array()) intern_coerced(table, element, out);
}

// Normalizes the operation at `index` and appends it to `plan`; returns false
// when it is dropped, after adding at most one error.
bool normalize_operation(const json::Value& element, size_t index, IdTable& table, Plan& plan,
                         std::vector<Error>& errors) {
  auto fail = [&](ErrorCode code, std::string name = {}) {
    errors.push_back({code, index, std::move(name)});
    return false;
  };
  if (!element.is_object()) return fail(ErrorCode::OpNotObject);
  const json::Object& in = element.as_object();

  std::string name = text::to_lower(trimmed_string_member(in, {"op", "action"}));
  if (name.empty()) return fail(ErrorCode::OpMissing);
  std::optional<OpKind> kind = edit_plan::op_kind(name);
  if (!kind) return fail(ErrorCode::OpUnknown, std::move(name));

  Operation op;
  op.kind = *kind;
  auto span_id = [&]() { return trimmed_string_member(in, {"span_id", "spanId"}); };
  switch (*kind) {
    case OpKind::Keep:
    case OpKind::Pin:
    case OpKind::Delete: {
      op.ids_begin = plan.listed.size();
      if (const json::Value* v = first_present(in, {"span_ids", "spanIds"})) {
        intern_coerced_list(table, v, plan.listed);
      } else if (const json::Value* one = in.find("span_id")) {
        intern_coerced(table, *one, plan.listed);
      }
      op.ids_end = plan.listed.size();
      if (op.ids_begin == op.ids_end) return false;
      break;
    }
    case OpKind::Move: {
      std::string id = span_id();
      if (id.empty()) return fail(ErrorCode::MoveSpanIdEmpty);
      std::optional<double> position = number_or_decimal(in.find("position"));
      // `!(p >= 0)` also rejects NaN; -0 passes and floors to 0.
      if (!position || !std::isfinite(*position) || !(*position >= 0)) {
        return fail(ErrorCode::PositionInvalid);
      }
      op.id = table.intern(id);
      op.number = text::saturate_i64(std::floor(*position));
      break;
    }
    case OpKind::Label: {
      std::string id = span_id();
      std::string role = trimmed_string_member(in, {"role"});
      if (id.empty() || role.empty()) return fail(ErrorCode::LabelInvalid);
      op.id = table.intern(id);
      op.text = plan.texts.intern(role);
      break;
    }
    case OpKind::Compress: {
      std::string id = span_id();
      if (id.empty()) return fail(ErrorCode::CompressSpanIdEmpty);
      std::optional<double> target =
          compress_target(first_present(in, {"target_seconds", "targetSeconds", "target_sec"}));
      if (!target || !std::isfinite(*target) || !(*target >= 2.0)) return false;
      op.id = table.intern(id);
      op.number = text::saturate_i64(text::round_half_away(*target));
      break;
    }
    case OpKind::SetStrategy: {
      std::string strategy = trimmed_string_member(in, {"strategy"});
      if (!edit_plan::is_strategy_name(strategy)) return fail(ErrorCode::StrategyInvalid);
      op.text = plan.texts.intern(strategy);
      break;
    }
  }
  plan.operations.push_back(std::move(op));
  return true;
}

// Adds an unknown-span record for each id of the last normalized operation that is not known.
void check_span_ids(const Plan& plan, const IdBits& known,
                    std::vector<edit_plan::UnknownSpan>& unknown) {
  const Operation& op = plan.operations.back();
  const std::span<const model::IdNum> ids =
      op.kind == OpKind::Move || op.kind == OpKind::Label || op.kind == OpKind::Compress
          ? std::span<const model::IdNum>(&op.id, 1)
          : plan.ids_of(op);
  // Records hold 32-bit indexes: a plan that needs more would not fit in memory.
  if (plan.operations.size() > UINT32_MAX || ids.size() > UINT32_MAX) {
    throw std::length_error("edit plan too large");
  }
  const auto k = static_cast<uint32_t>(plan.operations.size() - 1);
  for (size_t j = 0; j < ids.size(); ++j) {
    if (!known.contains(ids[j])) unknown.push_back({k, static_cast<uint32_t>(j)});
  }
}

edit_plan::Constraints normalize_constraints(const json::Object& in, IdTable& table) {
  edit_plan::Constraints out;
  if (const json::Value* mode = in.find("preserve_order")) {
    if (mode->is_string() && edit_plan::is_preserve_order_mode(mode->as_string())) {
      out.preserve_order = std::string(mode->as_string());
    }
  }
  intern_coerced_list(table, first_present(in, {"must_keep_span_ids", "mustKeepSpanIds"}),
                      out.must_keep);
  if (const json::Value* theme = first_present(in, {"theme_id", "themeId"})) {
    if (theme->is_string()) out.theme_id = std::string(theme->as_string());
  }
  intern_coerced_list(table, first_present(in, {"exclude_span_ids", "excludeSpanIds"}),
                      out.exclude);
  return out;
}

// Normalizes the operations of `in` into `plan`, freeing each input operation
// once read so that a large plan is not held twice. Returns false when there
// is no operation list to read (after adding that error).
bool normalize_operations(json::Object& in, IdTable& table, const IdBits& known,
                          edit_plan::ValidationReport& report, Plan& plan) {
  json::Value* ops_in = nullptr;
  if (json::Value* v = in.find("operations")) {
    ops_in = v;
  } else {
    ops_in = in.find("ops");
  }
  if (!ops_in || !ops_in->is_array() || ops_in->as_array().empty()) {
    report.errors.push_back({ErrorCode::OperationsEmpty, 0, {}});
    return false;
  }
  json::Array& elements = ops_in->as_array();
  plan.operations.reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    if (normalize_operation(elements[i], i, table, plan, report.errors) && !known.empty()) {
      check_span_ids(plan, known, report.unknown_spans);
    }
    elements[i] = json::Value();
  }
  return true;
}

std::optional<json::Value> normalize_target_duration(const json::Object& in,
                                                     std::vector<Error>& errors) {
  const json::Value* target =
      first_present(in, {"target_duration", "targetDuration", "target_sec"});
  if (!target) return std::nullopt;
  if (target->is_null() || (target->is_string() && target->as_string().empty())) {
    return json::Value(nullptr);
  }
  std::optional<double> seconds = number_or_decimal(target);
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) {
    errors.push_back({ErrorCode::TargetDurationInvalid, 0, {}});
    return std::nullopt;
  }
  if (*seconds == 0) return json::Value(nullptr);
  return json::Value::integer(text::saturate_i64(text::round_half_away(*seconds)));
}

}  // namespace

edit_plan::ValidationReport validate_plan(json::Value&& plan_in, IdTable& table,
                                          const IdBits& known_span_ids) {
  edit_plan::ValidationReport report;
  json::Value plan_value = std::move(plan_in);
  if (!plan_value.is_object()) {
    report.errors.push_back({ErrorCode::NotObject, 0, {}});
    return report;
  }
  json::Object& in = plan_value.as_object();
  Plan plan;

  int64_t schema_version = 1;
  const json::Value* schema = first_present(in, {"schemaVersion", "schema_version"});
  if (!schema || !schema->fits_i64(&schema_version)) schema_version = 1;
  if (schema_version != 1) report.schema_version = schema_version;

  const bool had_operations = normalize_operations(in, table, known_span_ids, report, plan);

  if (const json::Value* strategy = in.find("strategy"); strategy && strategy->is_string()) {
    std::string_view name = text::trim(strategy->as_string());
    if (edit_plan::is_strategy_name(name)) {
      plan.strategy = std::string(name);
    } else if (!name.empty()) {
      report.unknown_strategy = std::string(name);
    }
  }
  plan.target_duration = normalize_target_duration(in, report.errors);
  if (const json::Value* constraints = in.find("constraints");
      constraints && constraints->is_object()) {
    plan.constraints = normalize_constraints(constraints->as_object(), table);
  }
  plan.include_topics =
      json::coerce_id_list(first_present(in, {"include_topics", "includeTopics"}));
  plan.exclude_topics =
      json::coerce_id_list(first_present(in, {"exclude_topics", "excludeTopics"}));
  if (const json::Value* rationale = first_present(in, {"rationale_short", "rationaleShort"});
      rationale && rationale->is_string()) {
    plan.rationale = std::string(rationale->as_string());
  }
  if (const json::Value* goal = in.find("goal"); goal && !goal->is_null()) {
    plan.goal = goal->is_string() ? std::string(goal->as_string()) : json::compact_text(*goal);
  }
  if (plan.operations.empty() && had_operations) {
    report.errors.push_back({ErrorCode::NoValidOperations, 0, {}});
  }
  report.plan = std::move(plan);
  return report;
}

Outcome validate_edit_plan(json::Object&& request) {
  json::Value* plan = request.find("plan");
  IdTable table;
  IdBits known;
  if (const json::Value* ids = request.find("known_span_ids"); ids && ids->is_array()) {
    for (const json::Value& id : ids->as_array()) {
      if (id.is_string()) known.insert(table.intern(id.as_string()));
    }
  }
  edit_plan::ValidationReport report =
      validate_plan(plan ? std::move(*plan) : json::Value(), table, known);
  return Outcome::ok(edit_plan::report_to_json(std::move(report), std::move(table)));
}

}  // namespace orvex::ops
