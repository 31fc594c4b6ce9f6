// cap_ids_prefer_list_order: keeps listed sentences, in list order, until a target length.
#include <algorithm>

#include "json/lenient.h"
#include "ops/essence_budget.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::ops {

Outcome cap_ids_prefer_list_order(json::Object&& request) {
  model::IdTable table;
  const model::Sentences sentences = model::read_sentences(table, request.find("sentences"));

  const double budget = std::max(json::number_member(request, "targetSec", 30.0), 5.0) * 1000.0;
  const int64_t cap = text::saturate_i64(
      text::round_half_away(json::number_member(request, "maxRatio", 1.08) * budget));

  // Sums of millisecond values are taken in 128 bits so that extreme times cannot overflow.
  __int128 total = 0;
  model::IdList selection;
  model::IdBits seen;
  for (const json::Value& element : json::array_member(request, "ids")) {
    if (!element.is_string()) continue;
    const std::optional<model::IdNum> id = table.find(text::trim(element.as_string()));
    if (!id) continue;
    const size_t pos = sentences.positions.get(*id);
    if (pos == model::Sentences::kNoPosition || !seen.insert(*id)) continue;
    const int64_t d = sentences.records[pos].duration_ms;
    if (!selection.empty()) {
      if (total + d > cap) continue;  // a later, shorter sentence may still fit
    } else if (d > cap) {
      // The first known candidate is always kept, even alone over the cap.
      selection.push_back(*id);
      break;
    }
    selection.push_back(*id);
    total += d;
    if (total >= cap) break;
  }
  return Outcome::ok(
      model::id_array(table, model::in_transcript_order(sentences, std::move(selection))));
}

}  // namespace orvex::ops
