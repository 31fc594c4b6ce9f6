// The project record that several operations share: transcript spans and the source URI.
#pragma once

#include <string>
#include <vector>

#include "json/value.h"

namespace orvex::model {

struct Span {
  std::string id;    // id text of `id` ("" when the element is not an object or has no id)
  std::string text;  // normalized `text`
  double start_sec = 0;
  double end_sec = 0;
};

// Reads one transcript element; never fails.
Span read_span(const json::Value& element);
// The spans of `project.transcript`, in input order ([] when absent or not an
// array); frees each element once read and leaves the transcript empty: a large transcript is then
// never held twice.
std::vector<Span> take_transcript(json::Value* project);
// `project.sourceUri` when it is a string, else "".
std::string source_uri(const json::Value* project);

}  // namespace orvex::model
