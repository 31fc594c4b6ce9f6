#include "model/project.h"

#include <stdexcept>

#include "text/convert.h"

namespace orvex::model {

json::Array* transcript_of(json::Value* project) {
  json::Value* transcript = project ? project->get("transcript") : nullptr;
  return transcript && transcript->is_array() ? &transcript->as_array() : nullptr;
}

std::vector<SpanTimes> read_spans(json::Array* transcript, IdTable& table) {
  std::vector<SpanTimes> spans;
  if (transcript == nullptr) return spans;
  if (transcript->size() > UINT32_MAX) throw std::length_error("transcript too long");
  spans.reserve(transcript->size());
  for (size_t k = 0; k < transcript->size(); ++k) {
    json::Value& element = (*transcript)[k];
    const json::Value* id = element.get("id");
    spans.push_back({text::seconds_value(element.get("startSec")),
                     text::seconds_value(element.get("endSec")),
                     id ? table.intern_value(*id) : table.intern(""), static_cast<uint32_t>(k)});
    json::Value* text = element.get("text");
    json::Value kept = text ? std::move(*text) : json::Value();
    element = std::move(kept);
  }
  return spans;
}

std::string source_uri(const json::Value* project) {
  const json::Value* uri = project ? project->get("sourceUri") : nullptr;
  return uri && uri->is_string() ? std::string(uri->as_string()) : std::string();
}

}  // namespace orvex::model
