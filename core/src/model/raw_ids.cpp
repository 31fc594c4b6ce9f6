/*
 * Turns request id values into table numbers, one at a time through a scratch text or, for lists,
 * through an interning batch that keeps order.
 */
#include "model/raw_ids.h"

namespace orvex::model {

IdNum intern_raw(IdTable& table, const json::Raw& id) {
  std::string scratch;
  return table.intern(json::id_text(id, scratch));
}

std::optional<IdNum> find_raw(const IdTable& table, const json::Raw& id) {
  std::string scratch;
  return table.find(json::id_text(id, scratch));
}

IdList intern_raw_list(IdTable& table, const json::Raw& list) {
  IdList out;
  auto batch = interning_batch(table, [&out](IdNum id) { out.push_back(id); });
  list.for_each_element([&](const json::Raw& id) { batch.add(id); });
  // Without this flush the last partial batch never reaches out.
  batch.flush();
  return out;
}

}  // namespace orvex::model
