// Shared by the writer and the layout of passed-through request text: where
// the text goes, and when it is handed over in pieces. Internal to json/.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "json/raw.h"
#include "json/value.h"

namespace orvex::json::detail {

struct WriteContext {
  // Where the writer may hand its text over; null when the text stays whole.
  size_t chunk = 0;
  const std::function<void(std::string&)>* flush = nullptr;
  // The document passed-through values come from, when known (it steps over
  // large containers without scanning them); null otherwise.
  const Document* document = nullptr;

  // Returns a context that hands pieces of `chunk` bytes or more to `flush`.
  static WriteContext chunked(size_t chunk, const std::function<void(std::string&)>& flush,
                              const Document* document) {
    WriteContext context;
    context.chunk = chunk;
    context.flush = &flush;
    context.document = document;
    return context;
  }

  // Hands the text over once it holds a whole piece.
  void maybe_flush(std::string& out) const {
    if (flush != nullptr && out.size() >= chunk) (*flush)(out);
  }
};

// Appends `s` with the writer's escapes, without quotes.
void append_escaped(std::string& out, std::string_view s);
// Appends `s` with the writer's escapes, without quotes, handing a long `s`
// over in pieces.
void append_escaped_chunked(std::string& out, std::string_view s, const WriteContext& context);
// Appends `s` as a quoted string, handing long strings over in pieces.
void write_text(std::string& out, std::string_view s, const WriteContext& context);
// Appends the compact text of `v`.
void write_value(std::string& out, const Value& v, const WriteContext& context);
// Appends a passed-through request value (checked text, starting at its first
// byte) laid out as its tree would be written.
void write_raw(std::string& out, std::string_view text, const WriteContext& context);

}  // namespace orvex::json::detail
