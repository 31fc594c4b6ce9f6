#include "model/project.h"

#include "json/lenient.h"
#include "memory/huge_heap.h"

namespace orvex::model {

Span read_span(const json::Value& element) {
  Span span;
  if (!element.is_object()) return span;
  if (const json::Value* id = element.get("id")) span.id = json::id_text(*id);
  span.text = json::normalize_text(element.get("text"));
  span.start_sec = json::seconds_value(element.get("startSec"));
  span.end_sec = json::seconds_value(element.get("endSec"));
  return span;
}

std::vector<Span> take_transcript(json::Value* project) {
  std::vector<Span> spans;
  json::Value* transcript = project ? project->get("transcript") : nullptr;
  if (transcript == nullptr || !transcript->is_array()) return spans;
  json::Array& elements = transcript->as_array();
  spans.reserve(elements.size());
  for (const json::Value& e : elements) spans.push_back(read_span(e));
  // Freed in one go after the copies, the elements leave whole free pages that
  // can go back to the system.
  json::Array().swap(elements);
  memory::return_free_memory();
  return spans;
}

std::string source_uri(const json::Value* project) {
  const json::Value* uri = project ? project->get("sourceUri") : nullptr;
  return uri && uri->is_string() ? std::string(uri->as_string()) : std::string();
}

}  // namespace orvex::model
