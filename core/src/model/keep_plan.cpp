#include "model/keep_plan.h"

namespace orvex::ops {
namespace {

const json::Array* operations_of(const json::Value& plan) {
  const json::Value* ops = plan.get("operations");
  return ops != nullptr && ops->is_array() ? &ops->as_array() : nullptr;
}

bool is_span_op(std::string_view name) {
  return name == "move" || name == "label" || name == "compress";
}

// A pin survives the filter when at least one of its ids is still kept.
bool pin_touches(const json::Value& pin, const IdSet& keep) {
  const json::Value* ids = pin.get("span_ids");
  if (ids == nullptr || !ids->is_array()) return false;
  for (const json::Value& id : ids->as_array()) {
    if (keep.contains(value_to_id(id))) return true;
  }
  return false;
}

}  // namespace

std::string_view op_name(const json::Value& operation) {
  const json::Value* name = operation.get("op");
  return name != nullptr && name->is_string() ? std::string_view(name->as_string())
                                              : std::string_view();
}

IdList plan_keep_ids(const json::Value& plan) {
  IdSet taken;
  return plan_keep_ids(plan, taken);
}

namespace {

// Calls `take` with every id value that the plan's operations keep, pin, move,
// label or compress, in order, repeats included.
template <typename Take>
void for_each_plan_id(const json::Array& ops, Take&& take) {
  for (const json::Value& op : ops) {
    std::string_view name = op_name(op);
    if (name == "pin" || name == "keep") {
      const json::Value* span_ids = op.get("span_ids");
      if (span_ids == nullptr || !span_ids->is_array()) continue;
      for (const json::Value& id : span_ids->as_array()) take(id);
    } else if (is_span_op(name)) {
      if (const json::Value* id = op.get("span_id")) take(*id);
    }
  }
}

// The first occurrences of the plan ids that `wanted` accepts, in order; `taken`
// (empty) becomes their set. At most `room` - 1 distinct ids may be accepted: the list
// is reserved for them and for one repeat that is pushed and taken back, so it
// never moves the strings the set views.
template <typename Wanted>
IdList first_plan_ids(const json::Array& ops, size_t room, IdSet& taken, Wanted&& wanted) {
  IdList ids;
  ids.reserve(room);
  taken.reserve(room);
  for_each_plan_id(ops, [&](const json::Value& id) {
    if (id.is_string()) {
      if (!wanted(id.as_string())) return;
      ids.emplace_back(id.as_string());
    } else {
      std::string text = value_to_id(id);
      if (!wanted(text)) return;
      ids.emplace_back(text);
    }
    if (!taken.insert(ids.back())) ids.pop_back();
  });
  return ids;
}

}  // namespace

IdList plan_keep_ids_among(const json::Value& plan, const IdSet& among) {
  const json::Array* ops = operations_of(plan);
  if (ops == nullptr || among.empty()) return {};
  IdSet taken;
  return first_plan_ids(*ops, among.size() + 1, taken,
                        [&](std::string_view id) { return among.contains(id); });
}

IdList plan_keep_ids(const json::Value& plan, IdSet& taken) {
  taken = IdSet();
  const json::Array* ops = operations_of(plan);
  if (ops == nullptr) return {};
  // Room for every occurrence: each id is read once.
  size_t count = 0;
  for_each_plan_id(*ops, [&](const json::Value&) { ++count; });
  return first_plan_ids(*ops, count + 1, taken, [](std::string_view) { return true; });
}

SpanIndex span_text_index(const json::Value& project) {
  SpanIndex index;
  const json::Value* transcript = project.get("transcript");
  if (transcript == nullptr || !transcript->is_array()) return index;
  for (const json::Value& span : transcript->as_array()) {
    const json::Value* id = span.get("id");
    index.insert_or_assign(id != nullptr ? value_to_id(*id) : std::string(), &span);
  }
  return index;
}

std::string_view span_text(const SpanIndex& index, std::string_view id) {
  auto it = index.find(id);
  if (it == index.end()) return {};
  const json::Value* text = it->second->get("text");
  return text != nullptr && text->is_string() ? text->as_string() : std::string_view();
}

json::Value apply_keep_filter(json::Value&& plan, const IdList& keep) {
  if (!plan.is_object()) return std::move(plan);
  return apply_keep_filter(std::move(plan), keep, id_set(keep));
}

json::Value apply_keep_filter(json::Value&& plan, const IdList& keep, const IdSet& kept) {
  if (!plan.is_object()) return std::move(plan);

  json::Array operations;
  json::Object keep_op;
  keep_op.set("op", "keep");
  keep_op.set("span_ids", id_array(keep));
  operations.emplace_back(std::move(keep_op));

  if (json::Value* source = plan.get("operations"); source != nullptr && source->is_array()) {
    for (json::Value& op : source->as_array()) {
      std::string_view name = op_name(op);
      bool survives = true;
      if (name == "keep" || name == "delete") {
        survives = false;
      } else if (name == "pin") {
        survives = pin_touches(op, kept);
      } else if (is_span_op(name)) {
        const json::Value* id = op.get("span_id");
        survives = id != nullptr && kept.contains(value_to_id(*id));
      }
      if (survives) operations.push_back(std::move(op));
    }
  }

  plan.as_object().set("operations", std::move(operations));
  return std::move(plan);
}

json::Value id_array(const IdList& ids) {
  json::Array out;
  out.reserve(ids.size());
  for (const Id& id : ids) out.emplace_back(id);
  return out;
}

IdSet id_set(const IdList& ids) {
  return IdSet(ids.begin(), ids.end());
}

IdList without_duplicates(const IdList& ids) {
  IdList out;
  IdSet seen;
  for (const Id& id : ids) {
    if (seen.insert(id)) out.push_back(id);
  }
  return out;
}

IdList request_id_list(const json::Object& request, std::string_view key) {
  IdList out;
  const json::Value* list = request.find(key);
  if (list == nullptr || !list->is_array()) return out;
  for (const json::Value& id : list->as_array()) out.push_back(value_to_id(id));
  return out;
}

std::string collapse_and_cut(std::string_view s, size_t n) {
  return std::string(text::prefix_chars(collapse_whitespace(s), n));
}

}  // namespace orvex::ops
