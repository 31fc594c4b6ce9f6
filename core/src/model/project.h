// The project record that several operations share: transcript spans and the source URI.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "json/raw.h"
#include "model/id_table.h"
#include "model/request_shapes.h"

namespace orvex::model {

// Reads the members of a request's project value (absent, or not an object: no members).
Project read_project(const json::Raw& project);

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

// Reads the project's transcript (no spans when it has none). Span ids are
// interned into `table`: an element that is not an object, or has no `id`,
// has the id "". Texts are normalized. Fails with "span text too long"
// (Error::request_failed) for a single span text of 4 GiB or more.
Result<Transcript> read_transcript(const Project& project, IdTable& table);

// Reads the members of a transcript element (nothing for a non-object).
SpanFields read_span(const json::Raw& element);

}  // namespace orvex::model
