#include "model/project.h"

#include "json/convert.h"
#include "json/fields.h"
#include "model/raw_ids.h"

namespace orvex::model {

Project read_project(const json::Raw& project) {
  Project out;
  json::read_lenient<Project>(kProjectFields, project, out);
  return out;
}

SpanFields read_span(const json::Raw& element) {
  SpanFields out;
  json::read_lenient<SpanFields>(kSpanFields, element, out);
  return out;
}

Result<Transcript> read_transcript(const Project& project, IdTable& table) {
  Transcript out;
  // Normalizing never lengthens a text: the transcript's size bounds them all.
  out.texts.reserve(project.transcript.text().size());
  // Grown by doubling, the records of a long transcript of small spans would
  // take up to three times their size while the last copy is made.
  out.spans.reserve(project.transcript.length_bound());
  bool too_long = false;
  project.transcript.for_each_element([&](const json::Raw& element) {
    if (too_long) return;
    const SpanFields f = read_span(element);
    SpanRecord span;
    span.id = f.id.present() ? intern_raw(table, f.id) : table.intern("");
    span.start_sec = json::seconds_value(f.start_sec);
    span.end_sec = json::seconds_value(f.end_sec);
    const std::string text = json::normalize_text(f.text);
    // Records hold 32-bit lengths.
    if (text.size() > UINT32_MAX) {
      too_long = true;
      return;
    }
    span.text_begin = out.texts.size();
    span.text_size = static_cast<uint32_t>(text.size());
    out.texts += text;
    out.spans.push_back(span);
  });
  if (too_long) return Error::request_failed("span text too long");
  return out;
}

}  // namespace orvex::model
