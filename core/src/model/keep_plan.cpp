#include "model/keep_plan.h"

#include <algorithm>
#include <optional>

#include "regex/pattern.h"
#include "text/unicode.h"

namespace orvex::model {
namespace {

json::Array* operations_of(json::Value& plan) {
  json::Value* ops = plan.get("operations");
  return ops != nullptr && ops->is_array() ? &ops->as_array() : nullptr;
}

const json::Array* operations_of(const json::Value& plan) {
  const json::Value* ops = plan.get("operations");
  return ops != nullptr && ops->is_array() ? &ops->as_array() : nullptr;
}

// Calls take(id value) for every id that the operations name, in order.
template <typename Take>
void for_each_named(const json::Array& operations, Take&& take) {
  for (const json::Value& op : operations) {
    const std::string_view name = op_name(op);
    if (names_span_list(name)) {
      const json::Value* ids = op.get("span_ids");
      if (ids == nullptr || !ids->is_array()) continue;
      for (const json::Value& id : ids->as_array()) take(id);
    } else if (names_one_span(name)) {
      if (const json::Value* id = op.get("span_id")) take(*id);
    }
  }
}

}  // namespace

std::string_view op_name(const json::Value& operation) {
  const json::Value* name = operation.get("op");
  return name != nullptr && name->is_string() ? name->as_string() : std::string_view();
}

size_t named_count(const json::Value& operation, std::string_view name) {
  if (names_span_list(name)) {
    const json::Value* ids = operation.get("span_ids");
    return ids != nullptr && ids->is_array() ? ids->as_array().size() : 0;
  }
  if (names_one_span(name)) return operation.get("span_id") != nullptr ? 1 : 0;
  return 0;
}

PlanIds read_plan_ids(IdTable& table, const json::Value& plan) {
  PlanIds out;
  const json::Array* ops = operations_of(plan);
  if (ops == nullptr) return out;
  out.source = ops;
  for_each_named(*ops, [&](const json::Value& id) {
    const IdNum num = table.intern_value(id);
    out.named.push_back(num);
    if (out.keep_set.insert(num)) out.keep.push_back(num);
  });
  return out;
}

IdList plan_ids_among(const IdTable& table, const json::Value& plan, const IdBits& among) {
  IdList out;
  const json::Array* ops = operations_of(plan);
  if (ops == nullptr || among.empty()) return out;
  IdBits taken;
  for_each_named(*ops, [&](const json::Value& id) {
    const std::optional<IdNum> num = table.find_value(id);
    if (num && among.contains(*num) && taken.insert(*num)) out.push_back(*num);
  });
  return out;
}

SpanTexts::SpanTexts(const IdTable& table, const json::Value& project) : spans_(nullptr) {
  const json::Value* transcript = project.get("transcript");
  if (transcript == nullptr || !transcript->is_array()) return;
  for (const json::Value& span : transcript->as_array()) {
    const json::Value* id = span.get("id");
    std::optional<IdNum> num;
    if (id == nullptr) {
      num = table.find("");
    } else {
      num = table.find_value(*id);
    }
    if (num) spans_[*num] = &span;
  }
}

std::string_view SpanTexts::text(IdNum id) const {
  const json::Value* span = spans_.get(id);
  if (span == nullptr) return {};
  const json::Value* text = span->get("text");
  return text != nullptr && text->is_string() ? text->as_string() : std::string_view();
}

json::Value apply_keep_filter(json::Value&& plan, const IdTable& table, const PlanIds& plan_ids,
                              const IdList& keep, const IdBits& kept) {
  if (!plan.is_object()) return std::move(plan);

  json::Array operations;
  operations.push_back(id_list_op("keep", table, keep));
  if (json::Array* source = operations_of(plan)) {
    for_each_operation(
        *source, plan_ids, [&](json::Value& op, std::string_view name, std::span<const IdNum> ids) {
          bool survives = true;
          if (name == "keep" || name == "delete") {
            survives = false;
          } else if (name == "pin") {
            survives =
                std::any_of(ids.begin(), ids.end(), [&](IdNum id) { return kept.contains(id); });
          } else if (names_one_span(name)) {
            survives = !ids.empty() && kept.contains(ids.front());
          }
          if (survives) operations.push_back(std::move(op));
        });
  }
  plan.as_object().set("operations", std::move(operations));
  return std::move(plan);
}

json::Value id_list_op(std::string_view name, const IdTable& table, const IdList& ids) {
  json::Object op;
  op.set("op", name);
  op.set("span_ids", id_array(table, ids));
  return op;
}

json::Value move_op(int64_t position, std::string_view id) {
  json::Object op;
  op.set("op", "move");
  op.set("position", json::Value::integer(position));
  op.set("span_id", id);
  return op;
}

json::Value label_op(std::string_view role, std::string_view id) {
  json::Object op;
  op.set("op", "label");
  op.set("role", role);
  op.set("span_id", id);
  return op;
}

std::string collapse_and_cut(std::string_view s, size_t n) {
  return std::string(text::prefix_chars(text::collapse_whitespace(s), n));
}

}  // namespace orvex::model
