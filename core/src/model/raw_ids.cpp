#include "model/raw_ids.h"

#include <string>

#include "json/convert.h"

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
  std::string scratch;
  list.for_each_element([&](const json::Raw& id) {
    out.push_back(table.intern(json::id_text(id, scratch)));
  });
  return out;
}

}  // namespace orvex::model
