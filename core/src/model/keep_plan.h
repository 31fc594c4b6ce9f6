// Keep-plan routines shared by the hybrid-keep operations: reading the span ids
// that a raw plan's operations name, indexing a project's span texts by id and
// rewriting a plan's operations around a new keep list (promotional speech is
// spotted in promotional.h). None of them fails: values of the wrong shape give
// empty lists, empty texts or unchanged plans.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "json/value.h"
#include "model/id_table.h"
#include "model/promotional.h"

namespace orvex::model {

// The span ids that a raw plan's operations name, each occurrence interned once.
struct PlanIds {
  // Every id that a `keep` or `pin` names in `span_ids`, or a `move`, `label` or
  // `compress` in `span_id`, in operation order, repeats included.
  IdList named;
  // The first occurrences of `named`, in order: the plan's kept ids.
  IdList keep;
  // The set of `keep`.
  IdBits keep_set;
  // The operation array the ids were read from (it stays in place when its plan is
  // moved); null when the plan had none.
  const json::Array* source = nullptr;
};

// Returns the ids of `plan`'s `operations` array interned into `table`; empty when
// the plan is not an object or has no operation array.
PlanIds read_plan_ids(IdTable& table, const json::Value& plan);
// Returns the first occurrences of the plan's named ids that are in `among`, in order.
// Ids the table does not hold yet are in no set, so nothing is added to the table.
IdList plan_ids_among(const IdTable& table, const json::Value& plan, const IdBits& among);

// Calls fn(operation, name, ids) for each element of `operations`, in order, with the
// ids of `plan_ids.named` that the operation names. Throws std::logic_error when
// `plan_ids` was read from another array.
template <typename Fn>
void for_each_operation(json::Array& operations, const PlanIds& plan_ids, Fn&& fn);

// The `text` of each transcript span, by span id: the texts a plan's ids point to.
class SpanTexts {
 public:
  // Indexes the spans of `project.transcript` whose ids `table` holds already (a
  // later span replaces an earlier one); a span without an id has the id "".
  // The project must outlive the index.
  SpanTexts(const IdTable& table, const json::Value& project);
  SpanTexts(const IdTable& table, json::Value&& project) = delete;

  // Returns the `text` string of the span of `id`; "" when there is none or it is not a string.
  std::string_view text(IdNum id) const;

 private:
  IdMap<const json::Value*> spans_;
};

// Returns the plan, which the caller gives up, with its operations replaced by a
// keep of `keep` followed by the old operations that still apply to it: old keeps
// and deletes dropped, pins that name no kept id dropped, moves, labels and
// compressions of ids outside `kept` dropped; survivors are moved, not copied.
// `plan_ids` is read_plan_ids(…, plan) and `kept` the set of `keep`. A plan that
// is not an object is returned unchanged.
json::Value apply_keep_filter(json::Value&& plan, const IdTable& table, const PlanIds& plan_ids,
                              const IdList& keep, const IdBits& kept);

// Returns a plan operation {"op": name, "span_ids": ids}.
json::Value id_list_op(std::string_view name, const IdTable& table, const IdList& ids);
// Returns a plan operation {"op": "move", "position": position, "span_id": id}.
json::Value move_op(int64_t position, std::string_view id);
// Returns a plan operation {"op": "label", "role": role, "span_id": id}.
json::Value label_op(std::string_view role, std::string_view id);
// Returns the `op` string of an operation object; "" for non-objects and non-string names.
std::string_view op_name(const json::Value& operation);
// How many characters of a plan's `rationale_short` the hybrid operations keep.
inline constexpr size_t kRationaleChars = 200;
// Returns the first `n` scalar values of `s` after white-space collapsing.
std::string collapse_and_cut(std::string_view s, size_t n);

// --- implementation of the template ------------------------------------------

// Whether an operation named `name` names one id in `span_id` (else, for keep and
// pin, a list in `span_ids`; others name none).
inline bool names_one_span(std::string_view name) {
  return name == "move" || name == "label" || name == "compress";
}
inline bool names_span_list(std::string_view name) {
  return name == "keep" || name == "pin";
}
// Returns how many ids `operation` (named `name`) contributes to PlanIds::named.
size_t named_count(const json::Value& operation, std::string_view name);

template <typename Fn>
void for_each_operation(json::Array& operations, const PlanIds& plan_ids, Fn&& fn) {
  if (plan_ids.source != &operations) {
    throw std::logic_error("plan ids were read from another operation list");
  }
  const IdList& named = plan_ids.named;
  size_t at = 0;
  for (json::Value& operation : operations) {
    const std::string_view name = op_name(operation);
    const size_t n = std::min(named_count(operation, name), named.size() - at);
    fn(operation, name, std::span<const IdNum>(named.data() + at, n));
    at += n;
  }
}

}  // namespace orvex::model
