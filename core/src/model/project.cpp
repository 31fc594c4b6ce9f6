#include "model/project.h"

#include <stdexcept>

#include "json/lenient.h"

namespace orvex::model {

Transcript take_transcript(json::Value* project, IdTable& table) {
  Transcript out;
  json::Value* transcript = project ? project->get("transcript") : nullptr;
  if (transcript == nullptr || !transcript->is_array()) return out;
  json::Array& elements = transcript->as_array();
  // Normalizing never lengthens a string: the raw sizes make room for all texts at once.
  size_t room = 0;
  for (const json::Value& e : elements) {
    const json::Value* text = e.get("text");
    if (text && text->is_string()) room += text->as_string().size();
  }
  out.texts.reserve(room);
  out.spans.reserve(elements.size());
  for (json::Value& e : elements) {
    SpanRecord span;
    if (const json::Value* id = e.get("id")) {
      span.id = table.intern_value(*id);
    } else {
      span.id = table.intern("");
    }
    span.start_sec = json::seconds_value(e.get("startSec"));
    span.end_sec = json::seconds_value(e.get("endSec"));
    const std::string text = json::normalize_text(e.get("text"));
    if (text.size() > UINT32_MAX) throw std::length_error("span text too long");
    span.text_begin = out.texts.size();
    span.text_size = static_cast<uint32_t>(text.size());
    out.texts += text;
    out.spans.push_back(span);
    e = json::Value();
  }
  json::Array().swap(elements);
  return out;
}

std::string source_uri(const json::Value* project) {
  const json::Value* uri = project ? project->get("sourceUri") : nullptr;
  return uri && uri->is_string() ? std::string(uri->as_string()) : std::string();
}

}  // namespace orvex::model
