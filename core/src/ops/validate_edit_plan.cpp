#include "ops/validate_edit_plan.h"

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "json/lenient.h"
#include "ops/id_set.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::ops {
namespace {

using edit_plan::Issue;
using edit_plan::OpKind;

// Returns the first of `names` present in `o`; a later name is looked up only
// when every earlier one is absent (present-but-unusable does not fall through).
const json::Value* first_present(const json::Object& o,
                                 std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (const json::Value* v = o.find(name)) return v;
  }
  return nullptr;
}

std::string operation_path(size_t index) {
  return "operations[" + std::to_string(index) + "]";
}

// A whole number of seconds or positions as written in the normalized plan.
json::Value whole_number(double rounded) {
  return json::Value::integer(text::saturate_i64(rounded));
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

// Normalizes the operation at `index`; returns nullopt when it is dropped, after
// adding at most one error.
std::optional<json::Object> normalize_operation(const json::Value& element, size_t index,
                                                std::vector<Issue>& errors) {
  auto fail = [&](const char* code, std::string message) {
    errors.push_back({code, std::move(message), operation_path(index)});
    return std::nullopt;
  };
  if (!element.is_object()) return fail("op_not_object", "operation must be object");
  const json::Object& op = element.as_object();

  std::string name = text::to_lower(trimmed_string_member(op, {"op", "action"}));
  if (name.empty()) return fail("op_missing", "missing op");
  std::optional<OpKind> kind = edit_plan::op_kind(name);
  if (!kind) return fail("op_unknown", "unknown op: " + name);

  json::Object out;
  out.set("op", name);
  switch (*kind) {
    case OpKind::Keep:
    case OpKind::Pin:
    case OpKind::Delete: {
      std::vector<std::string> ids;
      if (const json::Value* v = first_present(op, {"span_ids", "spanIds"})) {
        ids = json::coerce_id_list(v);
      } else if (const json::Value* one = op.find("span_id")) {
        json::Value wrapped(json::Array{*one});
        ids = json::coerce_id_list(&wrapped);
      }
      if (ids.empty()) return std::nullopt;
      out.set("span_ids", json::string_array(ids));
      return out;
    }
    case OpKind::Move: {
      std::string span_id = trimmed_string_member(op, {"span_id", "spanId"});
      if (span_id.empty()) return fail("span_id_empty", "move requires span_id");
      std::optional<double> position = number_or_decimal(op.find("position"));
      // `!(p >= 0)` also rejects NaN; -0 passes and floors to 0.
      if (!position || !std::isfinite(*position) || !(*position >= 0)) {
        return fail("position_invalid", "move requires non-negative position");
      }
      out.set("position", whole_number(std::floor(*position)));
      out.set("span_id", std::move(span_id));
      return out;
    }
    case OpKind::Label: {
      std::string span_id = trimmed_string_member(op, {"span_id", "spanId"});
      std::string role = trimmed_string_member(op, {"role"});
      if (span_id.empty() || role.empty()) {
        return fail("label_invalid", "label requires span_id and role");
      }
      out.set("role", std::move(role));
      out.set("span_id", std::move(span_id));
      return out;
    }
    case OpKind::Compress: {
      std::string span_id = trimmed_string_member(op, {"span_id", "spanId"});
      if (span_id.empty()) return fail("span_id_empty", "compress requires span_id");
      std::optional<double> target =
          compress_target(first_present(op, {"target_seconds", "targetSeconds", "target_sec"}));
      if (!target || !std::isfinite(*target) || !(*target >= 2.0)) return std::nullopt;
      out.set("span_id", std::move(span_id));
      out.set("target_seconds", whole_number(text::round_half_away(*target)));
      return out;
    }
    case OpKind::SetStrategy: {
      std::string strategy = trimmed_string_member(op, {"strategy"});
      if (!edit_plan::is_strategy_name(strategy)) {
        return fail("strategy_invalid", "set_strategy has unknown strategy");
      }
      out.set("strategy", std::move(strategy));
      return out;
    }
  }
  return std::nullopt;
}

// Appends an unknown_span warning for every id of every normalized operation
// that is not a known span id.
void check_span_ids(const json::Array& operations, const IdSet& known,
                    std::vector<Issue>& warnings) {
  if (known.empty()) return;
  auto check = [&](std::string_view id, size_t k) {
    if (!known.contains(id)) {
      warnings.push_back(
          {"unknown_span", "span_id not in graph: " + std::string(id), operation_path(k)});
    }
  };
  for (size_t k = 0; k < operations.size(); ++k) {
    const json::Value& op = operations[k];
    if (const json::Value* ids = op.get("span_ids")) {
      for (const json::Value& id : ids->as_array()) check(id.as_string(), k);
    } else if (const json::Value* id = op.get("span_id")) {
      check(id->as_string(), k);
    }
  }
}

json::Object normalize_constraints(const json::Object& in) {
  json::Object out;
  if (const json::Value* mode = in.find("preserve_order")) {
    if (mode->is_string() && edit_plan::is_preserve_order_mode(mode->as_string())) {
      out.set("preserve_order", *mode);
    }
  }
  std::vector<std::string> must_keep =
      json::coerce_id_list(first_present(in, {"must_keep_span_ids", "mustKeepSpanIds"}));
  if (!must_keep.empty()) out.set("must_keep_span_ids", json::string_array(must_keep));
  if (const json::Value* theme = first_present(in, {"theme_id", "themeId"})) {
    if (theme->is_string()) out.set("theme_id", *theme);
  }
  std::vector<std::string> excluded =
      json::coerce_id_list(first_present(in, {"exclude_span_ids", "excludeSpanIds"}));
  if (!excluded.empty()) out.set("exclude_span_ids", json::string_array(excluded));
  return out;
}

// The validation; with `consume` (the caller has given the plan up) each input
// operation is freed once normalized, so that a large plan is not held twice.
edit_plan::ValidationReport validate(const json::Value& plan, const IdSet& known_span_ids,
                                     bool consume) {
  edit_plan::ValidationReport report;
  if (!plan.is_object()) {
    report.errors.push_back({"not_object", "plan must be a JSON object", std::nullopt});
    return report;
  }
  const json::Object& in = plan.as_object();
  json::Object out;

  int64_t schema_version = 1;
  const json::Value* schema = first_present(in, {"schemaVersion", "schema_version"});
  if (!schema || !schema->fits_i64(&schema_version)) schema_version = 1;
  if (schema_version != 1) {
    report.warnings.push_back(
        {"schema_version",
         "unexpected schemaVersion " + std::to_string(schema_version) + "; coercing to 1",
         std::nullopt});
  }
  out.set("schemaVersion", json::Value::integer(1));

  json::Array operations;
  bool operations_empty_raised = false;
  const json::Value* ops_in = first_present(in, {"operations", "ops"});
  if (!ops_in || !ops_in->is_array() || ops_in->as_array().empty()) {
    report.errors.push_back(
        {"operations_empty", "operations must be a non-empty array", "operations"});
    operations_empty_raised = true;
  } else {
    const json::Array& elements = ops_in->as_array();
    for (size_t i = 0; i < elements.size(); ++i) {
      if (auto op = normalize_operation(elements[i], i, report.errors)) {
        operations.emplace_back(std::move(*op));
      }
      // Not const underneath when consuming: the plan is the caller's to give.
      if (consume) const_cast<json::Value&>(elements[i]) = json::Value();
    }
  }

  check_span_ids(operations, known_span_ids, report.warnings);

  if (const json::Value* strategy = in.find("strategy"); strategy && strategy->is_string()) {
    std::string_view name = text::trim(strategy->as_string());
    if (edit_plan::is_strategy_name(name)) {
      out.set("strategy", name);
    } else if (!name.empty()) {
      report.warnings.push_back({"strategy_unknown",
                                 "unknown strategy " + std::string(name) + "; ignored",
                                 std::nullopt});
    }
  }

  if (const json::Value* target =
          first_present(in, {"target_duration", "targetDuration", "target_sec"})) {
    if (target->is_null() || (target->is_string() && target->as_string().empty())) {
      out.set("target_duration", nullptr);
    } else {
      std::optional<double> seconds = number_or_decimal(target);
      if (!seconds || !std::isfinite(*seconds) || *seconds < 0) {
        report.errors.push_back({"target_duration_invalid",
                                 "target_duration must be a non-negative number",
                                 "target_duration"});
      } else if (*seconds == 0) {
        out.set("target_duration", nullptr);
      } else {
        out.set("target_duration", whole_number(text::round_half_away(*seconds)));
      }
    }
  }

  if (const json::Value* constraints = in.find("constraints");
      constraints && constraints->is_object()) {
    out.set("constraints", normalize_constraints(constraints->as_object()));
  }
  out.set("include_topics", json::string_array(json::coerce_id_list(
                                first_present(in, {"include_topics", "includeTopics"}))));
  out.set("exclude_topics", json::string_array(json::coerce_id_list(
                                first_present(in, {"exclude_topics", "excludeTopics"}))));
  if (const json::Value* rationale = first_present(in, {"rationale_short", "rationaleShort"});
      rationale && rationale->is_string()) {
    out.set("rationale_short", *rationale);
  }
  if (const json::Value* goal = in.find("goal"); goal && !goal->is_null()) {
    out.set("goal", goal->is_string() ? *goal : json::Value(json::compact_text(*goal)));
  }

  if (operations.empty() && !operations_empty_raised) {
    report.errors.push_back(
        {"operations_empty", "no valid operations after normalize", "operations"});
  }
  const bool has_operations = !operations.empty();
  out.set("operations", std::move(operations));
  if (!report.errors.empty() && !has_operations) {
    report.plan = json::Value(nullptr);
  } else {
    report.plan = json::Value(std::move(out));
  }
  return report;
}

}  // namespace

edit_plan::ValidationReport validate_plan(const json::Value& plan, const IdSet& known_span_ids) {
  return validate(plan, known_span_ids, false);
}

edit_plan::ValidationReport validate_plan(json::Value&& plan, const IdSet& known_span_ids) {
  return validate(plan, known_span_ids, true);
}

Outcome validate_edit_plan(json::Object&& request) {
  json::Value* plan = request.find("plan");
  // Views into the request, which outlives the validation.
  IdSet known;
  if (const json::Value* ids = request.find("known_span_ids"); ids && ids->is_array()) {
    known.reserve(ids->as_array().size());
    for (const json::Value& id : ids->as_array()) {
      if (id.is_string()) known.insert(id.as_string());
    }
  }
  return Outcome::ok(
      edit_plan::report_to_json(validate_plan(plan ? std::move(*plan) : json::Value(), known)));
}

}  // namespace orvex::ops
