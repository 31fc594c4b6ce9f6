// The project record that several operations share: transcript spans and the source URI.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "model/id_table.h"

namespace orvex::model {

// One transcript span as an edit keeps it: its id as a number, its times, and
// where its normalized text lies in its transcript's text store.
struct SpanRecord {
  double start_sec = 0;
  double end_sec = 0;
  size_t text_begin = 0;
  uint32_t text_size = 0;
  IdNum id{};
};

// The spans of a transcript in input order, their texts stored one after another.
struct Transcript {
  std::vector<SpanRecord> spans;
  std::string texts;

  // Returns the normalized text of a span of this transcript.
  std::string_view text(const SpanRecord& span) const {
    return std::string_view(texts).substr(span.text_begin, span.text_size);
  }
};

// Reads `project.transcript` (no spans when absent or not an array) and frees
// each element once read, so that a large transcript is never held twice.
// Span ids are interned into `table`: an element that is not an object, or has
// no `id`, has the id "". Texts are normalized. Throws std::length_error for a
// single span text of 4 GiB or more.
Transcript take_transcript(json::Value* project, IdTable& table);
// `project.sourceUri` when it is a string, else "".
std::string source_uri(const json::Value* project);

}  // namespace orvex::model
