/*
 * Reads an edit plan's operations leniently and turns the span ids they name into numbers of the
 * request's id table, then rebuilds a plan from one keep list plus the operations that still touch
 * kept spans. read_plan_ids interns each named id through a batch and records each operation's
 * name and id count as a shape. surviving_operations walks those results through
 * for_each_operation to choose what stays, and apply_keep_filter joins them into the new plan.
 * Batches hold ids until flush, so every flush must run before its results are read. SpanTexts
 * maps transcript span ids to their texts the same way.
 */
#include "model/keep_plan.h"

#include <optional>

#include "json/convert.h"
#include "json/fields.h"
#include "model/project.h"
#include "model/raw_ids.h"
#include "text/unicode.h"

namespace orvex::model {
namespace {

// Returns what an operation's name says: exact (no case folding, no trimming).
OpName name_of(const json::Raw& name) {
  const std::string_view op = name.is_string() ? name.string_kept() : std::string_view();
  if (op == "keep") return OpName::Keep;
  if (op == "pin") return OpName::Pin;
  if (op == "delete") return OpName::Delete;
  if (op == "move") return OpName::Move;
  if (op == "label") return OpName::Label;
  if (op == "compress") return OpName::Compress;
  // Empty or non-string names give None, and any other unmatched text gives Other.
  return op.empty() ? OpName::None : OpName::Other;
}

// Delete is left out, so read_named never takes a delete's ids; delete_list reads them on its own.
bool names_span_list(OpName name) {
  return name == OpName::Keep || name == OpName::Pin;
}

bool names_one_span(OpName name) {
  return name == OpName::Move || name == OpName::Label || name == OpName::Compress;
}

// Calls take(id value) for every id that the operation names, in order; returns its name.
template <typename Take>
OpName read_named(const json::Raw& operation, Take&& take) {
  OperationParts f;
  json::read_lenient<OperationParts>(kExactOperationFields, operation, f);
  const OpName name = name_of(f.name);
  // Which field is read depends on the name alone. A move without span_id takes nothing, so its
  // count is 0.
  if (names_span_list(name)) {
    f.span_ids.for_each_element(take);
  } else if (names_one_span(name) && f.span_id.present()) {
    take(f.span_id);
  }
  return name;
}

}  // namespace

PlanParts read_plan_parts(const json::Raw& plan) {
  PlanParts out;
  json::read_lenient<PlanParts>(kExactPlanFields, plan, out);
  return out;
}

std::string_view rationale_of(const PlanParts& plan) {
  return plan.rationale_short.is_string() ? plan.rationale_short.string_kept() : std::string_view();
}

PlanIds read_plan_ids(IdTable& table, const json::Raw& plan) {
  PlanIds out;
  const PlanParts parts = read_plan_parts(plan);
  out.operations = parts.operations;
  auto batch = interning_batch(table, [&out](IdNum num) {
    out.named.push_back(num);
    // keep_set drops repeats, so keep holds each id once in first-seen order while named keeps
    // every occurrence. For ids a, b, a, named is [0, 1, 0] and keep is [0, 1].
    if (out.keep_set.insert(num)) out.keep.push_back(num);
  });
  parts.operations.for_each_element([&](const json::Raw& operation) {
    // The count per operation lets each shape find its run in named.
    uint32_t count = 0;
    const OpName name = read_named(operation, [&](const json::Raw& id) {
      batch.add(id);
      ++count;
    });
    out.shapes.push_back({name, count});
  });
  // Ids still waiting in the batch are resolved only here; without this call the last ids would be
  // missing from named and keep.
  batch.flush();
  return out;
}

IdList plan_ids_among(const IdTable& table, const json::Raw& plan, const IdBits& among) {
  IdList out;
  // With nothing to match, the plan is never parsed.
  if (among.empty()) return out;
  IdBits taken;
  auto batch = finding_batch(table, [&](std::optional<IdNum> num) {
    // Ids unknown to the table come back as nullopt and are skipped; taken keeps only the first
    // occurrence of each id.
    if (num && among.contains(*num) && taken.insert(*num)) out.push_back(*num);
  });
  read_plan_parts(plan).operations.for_each_element([&](const json::Raw& operation) {
    read_named(operation, [&](const json::Raw& id) { batch.add(id); });
  });
  batch.flush();
  return out;
}

json::Raw delete_list(const json::Raw& operation) {
  OperationParts f;
  json::read_lenient<OperationParts>(kExactOperationFields, operation, f);
  return f.span_ids;
}

SpanTexts::SpanTexts(const IdTable& table, const json::Raw& project) {
  // Each span's text waits beside its id while a batch of ids is found.
  auto batch =
      finding_batch<std::string_view>(table, [&](std::optional<IdNum> num, std::string_view text) {
        if (num) texts_[*num] = text;
      });
  read_project(project).transcript.for_each_element([&](const json::Raw& element) {
    const SpanFields span = read_span(element);
    const std::string_view text = span.text.is_string() ? span.text.string_kept() : "";
    if (span.id.present()) {
      batch.add(span.id, text);
    } else {
      batch.add_text("", text);
    }
  });
  batch.flush();
}

std::vector<Survivor> surviving_operations(const PlanIds& plan_ids, const IdBits& kept) {
  std::vector<Survivor> out;
  for_each_operation(plan_ids, [&](const json::Raw& op, OpName name, std::span<const IdNum> ids) {
    bool survives = true;
    // Keep and delete are dropped because the rebuilt keep list replaces them. Other and None
    // operations survive unchanged.
    if (name == OpName::Keep || name == OpName::Delete) {
      survives = false;
    } else if (name == OpName::Pin) {
      // A pin survives when any of its ids is kept, and a one-span operation only when its single
      // id is kept.
      survives = std::any_of(ids.begin(), ids.end(), [&](IdNum id) { return kept.contains(id); });
    } else if (names_one_span(name)) {
      survives = !ids.empty() && kept.contains(ids.front());
    }
    if (survives) out.push_back({op, name});
  });
  return out;
}

json::Value with_operations(const json::Raw& plan, json::Array operations) {
  // A plan that is not an object is passed on as it came.
  if (!plan.is_object()) return plan.passed();
  json::Object out = json::passed_members(plan);
  out.set("operations", std::move(operations));
  return out;
}

json::Value apply_keep_filter(const json::Raw& plan, const IdTable& table, const PlanIds& plan_ids,
                              const IdList& keep, const IdBits& kept) {
  if (!plan.is_object()) return plan.passed();
  json::Array operations;
  // The keep list goes first, and the survivors follow in their original order.
  operations.push_back(id_list_op("keep", table, keep));
  for (const Survivor& s : surviving_operations(plan_ids, kept)) {
    operations.push_back(s.operation.passed());
  }
  return with_operations(plan, std::move(operations));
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

// Whitespace is collapsed first, and then only the first n characters are kept, as prefix_chars
// counts them.
std::string collapse_and_cut(std::string_view s, size_t n) {
  return std::string(text::prefix_chars(text::collapse_whitespace(s), n));
}

}  // namespace orvex::model
