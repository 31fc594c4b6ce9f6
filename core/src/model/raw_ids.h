// Span ids read where they stand in the request: interning and finding the id
// text of a request value, and interning whole id lists.
#pragma once

#include <optional>

#include "json/raw.h"
#include "model/id_table.h"

namespace orvex::model {

// Returns the number of an id value's text (see json::id_text), adding it when new.
IdNum intern_raw(IdTable& table, const json::Raw& id);
// Returns the number of an id value's text, or nullopt when it was never interned.
std::optional<IdNum> find_raw(const IdTable& table, const json::Raw& id);
// Returns the numbers of the elements of `list` (an array of id values) in order,
// repeats included; [] when `list` is absent or not an array.
IdList intern_raw_list(IdTable& table, const json::Raw& list);

}  // namespace orvex::model
