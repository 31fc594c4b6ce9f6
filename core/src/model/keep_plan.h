// Keep-plan routines shared by the hybrid-keep operations: reading a raw
// plan's members and the span ids its operations name, indexing a project's
// span texts by id, and rewriting a plan's operations around a new keep list
// (promotional speech is spotted in promotional.h). None of them fails: values
// of the wrong shape give empty lists, empty texts or unchanged plans. Plans
// are read where they stand in the request; what a reply keeps of them is
// passed through, not copied.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/raw.h"
#include "json/value.h"
#include "model/id_table.h"
#include "model/promotional.h"
#include "model/request_shapes.h"

namespace orvex::model {

// Reads the members of a raw plan by exact names (kExactPlanFields; nothing for
// a non-object); schema_version stays absent.
PlanParts read_plan_parts(const json::Raw& plan);
// Returns the plan's `rationale_short` when it is a string, else "".
std::string_view rationale_of(const PlanParts& plan);

// The operation names the hybrid operations tell apart.
enum class OpName : uint8_t { None, Keep, Pin, Delete, Move, Label, Compress, Other };

// What one operation of a plan's list contributes to PlanIds::named.
struct OpShape {
  OpName name = OpName::None;
  uint32_t count = 0;
};

// The span ids that a raw plan's operations name, each occurrence interned once.
struct PlanIds {
  // Every id that a `keep` or `pin` names in `span_ids`, or a `move`, `label` or
  // `compress` in `span_id`, in operation order, repeats included.
  IdList named;
  // The first occurrences of `named`, in order: the plan's kept ids.
  IdList keep;
  // The set of `keep`.
  IdBits keep_set;
  // Each operation of the list, in order.
  std::vector<OpShape> shapes;
  // The operation list the ids were read from (absent when the plan had
  // none): for_each_operation walks this very list, so ids and operations
  // cannot come from different plans.
  json::Raw operations;
};

// Returns the ids of the plan's `operations` array interned into `table`; empty
// when the plan is not an object or has no operation array.
PlanIds read_plan_ids(IdTable& table, const json::Raw& plan);
// Returns the first occurrences of the plan's named ids that are in `among`, in order.
// Ids the table does not hold yet are in no set, so nothing is added to the table.
IdList plan_ids_among(const IdTable& table, const json::Raw& plan, const IdBits& among);

// Calls fn(operation, name, ids) for each element of the operation list that
// `plan_ids` was read from, in order, with the ids of `plan_ids.named` that
// the operation names.
template <typename Fn>
void for_each_operation(const PlanIds& plan_ids, Fn&& fn);

// Returns the `span_ids` of a `delete` operation as it stands (absent when
// missing): only an array lists ids (repeats kept).
json::Raw delete_list(const json::Raw& operation);

// The `text` of each transcript span, by span id: the texts a plan's ids point to.
class SpanTexts {
 public:
  // Indexes the spans of `project.transcript` whose ids `table` holds already (a
  // later span replaces an earlier one); a span without an id has the id "".
  SpanTexts(const IdTable& table, const json::Raw& project);

  // Returns the `text` string of the span of `id`; "" when there is none or it is not a string.
  std::string_view text(IdNum id) const { return texts_.get(id); }

 private:
  IdMap<std::string_view> texts_;
};

// The operations of a plan rewritten around a new keep list: a keep of `keep`
// followed by the old operations that still apply to it: old keeps and deletes
// dropped, pins that name no kept id dropped, moves, labels and compressions of
// ids outside `kept` dropped. `plan_ids` is read_plan_ids(…, plan) and `kept`
// the set of `keep`.
struct Survivor {
  json::Raw operation;
  OpName name;
};
std::vector<Survivor> surviving_operations(const PlanIds& plan_ids, const IdBits& kept);

// Returns the plan with its operations replaced by `operations`: every other
// member passed through. A plan that is not an object is passed through unchanged.
json::Value with_operations(const json::Raw& plan, json::Array operations);
// Returns the plan with its operations replaced by a keep of `keep` followed by
// the surviving operations (see surviving_operations), passed through.
json::Value apply_keep_filter(const json::Raw& plan, const IdTable& table, const PlanIds& plan_ids,
                              const IdList& keep, const IdBits& kept);

// Returns a plan operation {"op": name, "span_ids": ids}.
json::Value id_list_op(std::string_view name, const IdTable& table, const IdList& ids);
// Returns a plan operation {"op": "move", "position": position, "span_id": id}.
json::Value move_op(int64_t position, std::string_view id);
// Returns a plan operation {"op": "label", "role": role, "span_id": id}.
json::Value label_op(std::string_view role, std::string_view id);
// How many characters of a plan's `rationale_short` the hybrid operations keep.
inline constexpr size_t kRationaleChars = 200;
// Returns the first `n` scalar values of `s` after white-space collapsing.
std::string collapse_and_cut(std::string_view s, size_t n);

// --- implementation of the template ------------------------------------------

template <typename Fn>
void for_each_operation(const PlanIds& plan_ids, Fn&& fn) {
  const IdList& named = plan_ids.named;
  size_t at = 0;
  size_t index = 0;
  plan_ids.operations.for_each_element([&](const json::Raw& operation) {
    const OpShape shape = plan_ids.shapes[index++];
    fn(operation, shape.name, std::span<const IdNum>(named.data() + at, shape.count));
    at += shape.count;
  });
}

}  // namespace orvex::model
