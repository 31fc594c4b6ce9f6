// The project record that several operations share: transcript spans and the source URI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/value.h"
#include "model/id_table.h"

namespace orvex::model {

// One transcript span as read for an edit: its id as a number, its times, and
// where its text sits in the transcript (read only when needed).
struct SpanTimes {
  double start_sec = 0;
  double end_sec = 0;
  IdNum id{};
  uint32_t element = 0;  // the index in the transcript array
};

// Returns `project.transcript` when it is an array, else nullptr.
json::Array* transcript_of(json::Value* project);
// Reads every element of `transcript` (may be null: no spans) in input order,
// interning the span ids into `table` (an element that is not an object, or has
// no `id`, has the id ""), and leaves in each element's place only its `text`
// member, or null: the rest of a large transcript is freed as it is read.
// Throws std::length_error past 2^32 - 1 elements.
std::vector<SpanTimes> read_spans(json::Array* transcript, IdTable& table);
// `project.sourceUri` when it is a string, else "".
std::string source_uri(const json::Value* project);

}  // namespace orvex::model
