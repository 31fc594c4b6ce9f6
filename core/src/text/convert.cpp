/*
 * Turns generic JSON members into ids, id lists, seconds and normalized text. Values of an
 * unexpected kind fall back to the compact JSON text that json::write gives, and absent values
 * give 0, an empty string or an empty list.
 */
#include "text/convert.h"

#include "json/writer.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::text {

std::string compact_text(const json::Value& v) {
  return json::write(v);
}

std::string id_text(const json::Value& v) {
  return v.is_string() ? std::string(v.as_string()) : json::write(v);
}

std::vector<std::string> coerce_id_list(const json::Value* v) {
  std::vector<std::string> out;
  if (v == nullptr || !v->is_array()) return out;
  for (const json::Value& e : v->as_array()) {
    if (e.is_null()) continue;
    // `t` is a view; for non-strings it points into `owned`, which must outlive the emplace below,
    // so the written text cannot be a temporary.
    std::string_view t;
    std::string owned;
    if (e.is_string()) {
      t = trim(e.as_string());
    } else {
      owned = json::write(e);
      t = trim(owned);
    }
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

double seconds_value(const json::Value* v) {
  if (v == nullptr) return 0.0;
  if (v->is_number()) return v->number();
  if (v->is_string()) return parse_decimal(v->as_string()).value_or(0.0);
  return 0.0;
}

std::string normalize_text(const json::Value* v) {
  if (v == nullptr || v->is_null()) return "";
  if (v->is_string()) return collapse_whitespace(v->as_string());
  return collapse_whitespace(json::write(*v));
}

}  // namespace orvex::text
