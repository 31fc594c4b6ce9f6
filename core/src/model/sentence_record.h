// Transcript sentences as the duration-budget operations read them: id, text
// and millisecond times, plus the content score and the transcript-order step
// that both selection operations share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "json/raw.h"
#include "model/id_table.h"

namespace orvex::model {

// The text views the request (or its document's decoded copy), which outlives the records.
struct SentenceRecord {
  IdNum id;               // of the trimmed id text, never empty
  std::string_view text;  // trimmed, never empty
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  int64_t duration_ms = 1;  // max(end, start) - start, at least 1
};

// The records of a request's `sentences` and where each id's record stands.
struct Sentences {
  std::vector<SentenceRecord> records;
  // The index of each id's record; a later record with the same id wins.
  IdMap<size_t> positions{kNoPosition};

  static constexpr size_t kNoPosition = SIZE_MAX;
};

// Reads the records of a `sentences` array in order, interning their ids into
// `table`; a non-array gives none. Elements that are not objects, or whose id or
// text is empty, are skipped. Never fails.
Sentences read_sentences(IdTable& table, const json::Raw& sentences);

// Returns the ids of the string elements of `list` (other elements ignored),
// trimmed, without blanks, repeats or ids no record has, in record order. Never fails.
IdList known_in_transcript_order(const IdTable& table, const Sentences& sentences,
                                 const json::Raw& list);
// Returns distinct known ids in record order.
IdList in_transcript_order(const Sentences& sentences, IdList ids);

// Returns how much a sentence text is worth keeping, in [0, 1]: low for fillers,
// very short lines and stage talk, otherwise growing with its length.
double content_score(std::string_view text);

}  // namespace orvex::model
