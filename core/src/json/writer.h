// Compact JSON text: sorted keys (by construction), shortest round-trip doubles
// laid out with ".0", NaN and infinities as null, minimal string escapes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace orvex::json {

class Document;

// Appends the compact text of `value` to `out`. Passed-through request values
// (Kind::Raw) are laid out as their trees would be; `document`, the checked
// request they come from, lets the writer step over large containers quickly.
void write_to(std::string& out, const Value& value, const Document* document = nullptr);
// Appends the compact text of `value` to `out`, handing `out` to `flush` (which
// takes its text and empties it) whenever it holds `chunk` bytes or more between
// two elements, so that a large text need never be held whole.
void write_chunked(std::string& out, const Value& value, size_t chunk,
                   const std::function<void(std::string&)>& flush,
                   const Document* document = nullptr);
// Makes room for laying out passed-through values of `document` (see
// Document::write_room), so that writing them allocates nothing more.
void reserve_raw_layout(const Document& document);
// Returns the length in bytes of the compact text of `value` (to size a buffer
// once); requires a value without passed-through parts (checked: ORVEX_DCHECK),
// whose layout needs their document.
size_t written_size(const Value& value);
// Returns the compact text of `value`.
std::string write(const Value& value);
// Appends a double as the writer lays it out (`3.0`, `0.00001`, `1e16`, `1.5e-7`; `null` if not
// finite).
void write_double(std::string& out, double d);
// Appends `s` as a quoted JSON string with the writer's escapes.
void write_string(std::string& out, std::string_view s);

}  // namespace orvex::json
