// cap_ids_prefer_list_order: keeps listed sentences, in list order, until a target length.
#include "ops/cap_ids_prefer_list_order.h"

#include <algorithm>

#include "base/white_space.h"
#include "model/raw_ids.h"
#include "model/sentence_record.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::ops {

Outcome cap_ids_prefer_list_order(const CapIdsPreferListOrderRequest& request) {
  model::IdTable table;
  const model::Sentences sentences = model::read_sentences(table, request.sentences);

  const double budget = std::max(request.target_sec, 5.0) * 1000.0;
  const int64_t cap = text::saturate_i64(text::round_half_away(request.max_ratio * budget));

  // Sums of millisecond values are taken in 128 bits so that extreme times cannot overflow.
  __int128 total = 0;
  model::IdList selection;
  model::IdBits seen;
  bool done = false;
  // The listed ids are looked up a batch at a time, so that one lookup's memory
  // latency hides behind the others'; they are still taken in list order.
  auto finder = model::finding_batch(table, [&](std::optional<model::IdNum> id) {
    if (done || !id) return;
    const size_t pos = sentences.positions.get(*id);
    if (pos == model::Sentences::kNoPosition || !seen.insert(*id)) return;
    const int64_t d = sentences.records[pos].duration_ms;
    if (!selection.empty()) {
      if (total + d > cap) return;  // a later, shorter sentence may still fit
    } else if (d > cap) {
      // The first known candidate is always kept, even alone over the cap.
      selection.push_back(*id);
      done = true;
      return;
    }
    selection.push_back(*id);
    total += d;
    if (total >= cap) done = true;
  });
  request.ids.for_each_element([&](const json::Raw& element) {
    if (done || !element.is_string()) return;
    finder.add_text(base::trim(element.string_kept()));
  });
  finder.flush();
  return model::id_array(table, model::in_transcript_order(sentences, std::move(selection)));
}

}  // namespace orvex::ops
