#include "ops/validate_edit_plan.h"

#include <cmath>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/white_space.h"
#include "json/convert.h"
#include "json/fields.h"
#include "json/writer.h"
#include "model/raw_ids.h"
#include "model/request_shapes.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::ops {
namespace {

using model::ConstraintParts;
using model::IdBits;
using model::IdList;
using model::IdTable;
using model::OperationParts;
using model::PlanParts;
using model::edit_plan::Error;
using model::edit_plan::ErrorCode;
using model::edit_plan::Operation;
using model::edit_plan::OpKind;
using model::edit_plan::Plan;

// A string member trimmed; "" for any other value or none.
std::string trimmed_string(const json::Raw& v) {
  std::string scratch;
  return std::string(base::trim(v.string_or_empty(scratch)));
}

// The number a member holds, or the decimal a string member spells (no trimming);
// nullopt for any other value or a failed parse.
std::optional<double> number_or_decimal(const json::Raw& v) {
  if (v.is_number()) return v.number();
  std::string scratch;
  if (v.is_string()) return text::parse_decimal(v.string(scratch));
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
std::optional<double> compress_target(const json::Raw& v) {
  if (v.is_number()) return v.number();
  if (!v.is_string()) return std::nullopt;
  std::string scratch;
  std::string s = text::to_lower(v.string(scratch));
  // The longer words go first so that "seconds" is not left as "onds".
  for (std::string_view unit : {"seconds", "second", "secs", "sec", "秒"}) s = erase_all(s, unit);
  std::string_view rest = base::trim_end(s);
  if (!rest.empty() && rest.back() == 's') rest.remove_suffix(1);
  return text::parse_decimal(base::trim(rest));
}

// Interns the id-list coercion of one list element into `out` (empty items skipped).
void intern_coerced(IdTable& table, const json::Raw& element, IdList& out, std::string& scratch) {
  const std::string_view id = json::coerced_id(element, scratch);
  if (!id.empty()) out.push_back(table.intern(id));
}

// Interns the id-list coercion of `list` (nothing when it is not an array) into `out`.
void intern_coerced_list(IdTable& table, const json::Raw& list, IdList& out) {
  std::string scratch;
  list.for_each_element([&](const json::Raw& e) { intern_coerced(table, e, out, scratch); });
}

// Interns a keep, pin or delete's ids a batch at a time, into the plan's
// `listed` ids: the same numbers, in the same order, as one at a time.
auto listing_batch(IdTable& table, Plan& plan) {
  return model::interning_batch(table, [&plan](model::IdNum id) { plan.listed.push_back(id); });
}
using ListingBatch = decltype(listing_batch(std::declval<IdTable&>(), std::declval<Plan&>()));

// Normalizes the operation at `index` and appends it to `plan`; returns false
// when it is dropped, after adding at most one error. `listing` is
// listing_batch(table, plan), kept from one operation to the next.
bool normalize_operation(const json::Raw& element, size_t index, IdTable& table, Plan& plan,
                         ListingBatch& listing, std::vector<Error>& errors) {
  auto fail = [&](ErrorCode code, std::string name = {}) {
    errors.push_back({code, index, std::move(name)});
    return false;
  };
  if (!element.is_object()) return fail(ErrorCode::OpNotObject);
  OperationParts in;
  json::read_lenient<OperationParts>(model::kOperationFields, element, in);

  std::string name = text::to_lower(trimmed_string(in.name));
  if (name.empty()) return fail(ErrorCode::OpMissing);
  std::optional<OpKind> kind = model::edit_plan::op_kind(name);
  if (!kind) return fail(ErrorCode::OpUnknown, std::move(name));

  Operation op;
  op.kind = *kind;
  auto span_id = [&]() { return trimmed_string(in.span_id); };
  switch (*kind) {
    case OpKind::Keep:
    case OpKind::Pin:
    case OpKind::Delete: {
      op.ids_begin = plan.listed.size();
      if (in.span_ids.present()) {
        in.span_ids.for_each_element([&](const json::Raw& e) { listing.add_coerced(e); });
        listing.flush();
      } else if (in.only_span_id.present()) {
        std::string scratch;
        intern_coerced(table, in.only_span_id, plan.listed, scratch);
      }
      op.ids_end = plan.listed.size();
      if (op.ids_begin == op.ids_end) return false;
      break;
    }
    case OpKind::Move: {
      std::string id = span_id();
      if (id.empty()) return fail(ErrorCode::MoveSpanIdEmpty);
      std::optional<double> position = number_or_decimal(in.position);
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
      std::string role = trimmed_string(in.role);
      if (id.empty() || role.empty()) return fail(ErrorCode::LabelInvalid);
      op.id = table.intern(id);
      op.text = plan.texts.intern(role);
      break;
    }
    case OpKind::Compress: {
      std::string id = span_id();
      if (id.empty()) return fail(ErrorCode::CompressSpanIdEmpty);
      std::optional<double> target = compress_target(in.target);
      if (!target || !std::isfinite(*target) || !(*target >= 2.0)) return false;
      op.id = table.intern(id);
      op.number = text::saturate_i64(text::round_half_away(*target));
      break;
    }
    case OpKind::SetStrategy: {
      std::string strategy = trimmed_string(in.strategy);
      if (!model::edit_plan::is_strategy_name(strategy)) return fail(ErrorCode::StrategyInvalid);
      op.text = plan.texts.intern(strategy);
      break;
    }
  }
  plan.operations.push_back(std::move(op));
  return true;
}

// Adds an unknown-span record for each id of the last normalized operation
// that is not known; fails when the records cannot index it.
Status check_span_ids(const Plan& plan, const IdBits& known,
                      std::vector<model::edit_plan::UnknownSpan>& unknown) {
  const Operation& op = plan.operations.back();
  const std::span<const model::IdNum> ids =
      op.kind == OpKind::Move || op.kind == OpKind::Label || op.kind == OpKind::Compress
          ? std::span<const model::IdNum>(&op.id, 1)
          : plan.ids_of(op);
  // Records hold 32-bit indexes: a plan that needs more would not fit in memory.
  if (plan.operations.size() > UINT32_MAX || ids.size() > UINT32_MAX) {
    return orvex::Error::request_failed("edit plan too large");
  }
  const auto k = static_cast<uint32_t>(plan.operations.size() - 1);
  for (size_t j = 0; j < ids.size(); ++j) {
    if (!known.contains(ids[j])) unknown.push_back({k, static_cast<uint32_t>(j)});
  }
  return {};
}

model::edit_plan::Constraints normalize_constraints(const json::Raw& constraints, IdTable& table) {
  ConstraintParts in;
  json::read_lenient<ConstraintParts>(model::kConstraintFields, constraints, in);
  model::edit_plan::Constraints out;
  std::string scratch;
  if (in.preserve_order.is_string()) {
    const std::string_view mode = in.preserve_order.string(scratch);
    if (model::edit_plan::is_preserve_order_mode(mode)) out.preserve_order = std::string(mode);
  }
  intern_coerced_list(table, in.must_keep, out.must_keep);
  if (in.theme.is_string()) out.theme_id = std::string(in.theme.string(scratch));
  intern_coerced_list(table, in.exclude, out.exclude);
  return out;
}

// Normalizes the operations `list` into `plan`. Returns false when there is
// no operation list to read (after adding that error); fails as check_span_ids does.
Result<bool> normalize_operations(const json::Raw& list, IdTable& table, const IdBits& known,
                                  model::edit_plan::ValidationReport& report, Plan& plan) {
  if (!list.is_array() || list.empty_container()) {
    report.errors.push_back({ErrorCode::OperationsEmpty, 0, {}});
    return false;
  }
  size_t i = 0;
  Status checked;
  ListingBatch listing = listing_batch(table, plan);
  list.for_each_element([&](const json::Raw& element) {
    if (!checked.ok()) return;
    if (normalize_operation(element, i, table, plan, listing, report.errors) && !known.empty()) {
      checked = check_span_ids(plan, known, report.unknown_spans);
    }
    ++i;
  });
  if (!checked.ok()) return std::move(checked).error();
  return true;
}

std::optional<json::Value> normalize_target_duration(const json::Raw& target,
                                                     std::vector<Error>& errors) {
  if (!target.present()) return std::nullopt;
  if (target.is_null() || target.text() == "\"\"") return json::Value(nullptr);
  std::optional<double> seconds = number_or_decimal(target);
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) {
    errors.push_back({ErrorCode::TargetDurationInvalid, 0, {}});
    return std::nullopt;
  }
  if (*seconds == 0) return json::Value(nullptr);
  return json::Value::integer(text::saturate_i64(text::round_half_away(*seconds)));
}

// The reply's result: the report written straight from its records, with the
// id table their ids are numbers of.
class WrittenReport final : public json::Writable {
 public:
  WrittenReport(model::edit_plan::ValidationReport report, IdTable table)
      : report_(std::move(report)), table_(std::move(table)) {}
  void write(json::StreamWriter& out) const override {
    model::edit_plan::write_report(out, report_, table_);
  }

 private:
  model::edit_plan::ValidationReport report_;
  IdTable table_;
};

}  // namespace

Result<model::edit_plan::ValidationReport> validate_plan(const json::Raw& plan_in, IdTable& table,
                                                         const IdBits& known_span_ids) {
  model::edit_plan::ValidationReport report;
  if (!plan_in.is_object()) {
    report.errors.push_back({ErrorCode::NotObject, 0, {}});
    return report;
  }
  PlanParts in;
  json::read_lenient<PlanParts>(model::kPlanFields, plan_in, in);
  Plan plan;
  std::string scratch;

  int64_t schema_version = 1;
  if (!in.schema_version.fits_i64(&schema_version)) schema_version = 1;
  if (schema_version != 1) report.schema_version = schema_version;

  Result<bool> normalized =
      normalize_operations(in.operations, table, known_span_ids, report, plan);
  if (!normalized.ok()) return std::move(normalized).error();
  const bool had_operations = normalized.value();

  if (in.strategy.is_string()) {
    std::string_view name = base::trim(in.strategy.string(scratch));
    if (model::edit_plan::is_strategy_name(name)) {
      plan.strategy = std::string(name);
    } else if (!name.empty()) {
      report.unknown_strategy = std::string(name);
    }
  }
  plan.target_duration = normalize_target_duration(in.target_duration, report.errors);
  if (in.constraints.is_object()) plan.constraints = normalize_constraints(in.constraints, table);
  plan.include_topics = json::coerce_id_list(in.include_topics);
  plan.exclude_topics = json::coerce_id_list(in.exclude_topics);
  if (in.rationale_short.is_string()) {
    plan.rationale = std::string(in.rationale_short.string(scratch));
  }
  if (in.goal.present() && !in.goal.is_null()) {
    plan.goal =
        in.goal.is_string() ? std::string(in.goal.string(scratch)) : json::compact_text(in.goal);
  }
  if (plan.operations.empty() && had_operations) {
    report.errors.push_back({ErrorCode::NoValidOperations, 0, {}});
  }
  report.plan = std::move(plan);
  return report;
}

Outcome validate_edit_plan(const ValidateEditPlanRequest& request) {
  IdTable table;
  // Sized for the known ids, which the plan's ids mostly repeat: counting the plan's strings
  // too would reserve for roles, texts and repeats, memory a usual plan never fills.
  table.reserve(request.known_span_ids.string_values_bound());
  IdBits known;
  {
    auto batch = model::interning_batch(table, [&known](model::IdNum id) { known.insert(id); });
    request.known_span_ids.for_each_element([&](const json::Raw& id) {
      if (id.is_string()) batch.add(id);
    });
    batch.flush();
  }
  Result<model::edit_plan::ValidationReport> report = validate_plan(request.plan, table, known);
  if (!report.ok()) return std::move(report).error();
  return std::make_unique<const WrittenReport>(std::move(report).value(), std::move(table));
}

}  // namespace orvex::ops
