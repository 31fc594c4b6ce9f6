// Transcript sentences as the duration-budget operations read them: id, text
// and millisecond times, plus the content score and the transcript-order step
// that both selection operations share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/value.h"

namespace orvex::ops {

// Id and text view the request, which outlives the records.
struct SentenceRecord {
  std::string_view id;    // trimmed, never empty
  std::string_view text;  // trimmed, never empty
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  int64_t duration_ms = 1;  // max(end, start) - start, at least 1
};

// Reads the records of a `sentences` array in order; a non-array gives none.
// Elements that are not objects, or whose id or text is empty, are skipped. The
// records view the array's strings. Never fails.
std::vector<SentenceRecord> read_sentence_records(const json::Value* sentences);

// Maps each id to the index of its record; a later record with the same id wins.
std::unordered_map<std::string_view, size_t> index_by_id(
    const std::vector<SentenceRecord>& records);

// Returns the ids trimmed, without blanks, repeats or ids no record has, sorted
// by record position (`positions` as index_by_id builds it). Never fails.
std::vector<std::string> in_transcript_order(
    const std::vector<std::string_view>& ids,
    const std::unordered_map<std::string_view, size_t>& positions);

// Returns the string elements of `list` (non-arrays give none; other elements are ignored).
std::vector<std::string_view> string_elements(const json::Value* list);

// Returns how much a sentence text is worth keeping, in [0, 1]: low for fillers,
// very short lines and stage talk, otherwise growing with its length.
double content_score(std::string_view text);

}  // namespace orvex::ops
