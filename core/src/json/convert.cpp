/*
 * Implements the forgiving conversions. compact_text writes a value back through the reply writer.
 * The id, seconds and text conversions fall back to that text, or to a default, for values that
 * are not strings or numbers.
 */
#include "json/convert.h"

#include "base/white_space.h"
#include "json/writer.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::json {

std::string compact_text(const Raw& v) {
  std::string out;
  write_to(out, v.passed(), v.document());
  return out;
}

std::string_view id_text(const Raw& v, std::string& scratch) {
  if (v.is_string()) return v.string(scratch);
  // Non-strings are written into scratch, so the returned view lasts only while scratch is alive
  // and unchanged.
  scratch = compact_text(v);
  return scratch;
}

std::string_view coerced_id(const Raw& element, std::string& scratch) {
  // Null gives an empty view, which coerce_id_list drops as it drops blank strings.
  if (element.is_null()) return {};
  return base::trim(id_text(element, scratch));
}

std::vector<std::string> coerce_id_list(const Raw& v) {
  std::vector<std::string> out;
  std::string scratch;
  v.for_each_element([&](const Raw& e) {
    const std::string_view id = coerced_id(e, scratch);
    // One scratch serves every element, so each id is copied into out before the next element can
    // overwrite it.
    if (!id.empty()) out.emplace_back(id);
  });
  return out;
}

double seconds_value(const Raw& v) {
  if (v.is_number()) return v.number();
  if (v.is_string()) {
    std::string scratch;
    // A string that does not parse as a decimal, such as "soon", gives 0.0.
    return text::parse_decimal(v.string(scratch)).value_or(0.0);
  }
  return 0.0;
}

std::string normalize_text(const Raw& v) {
  if (!v.present() || v.is_null()) return "";
  if (v.is_string()) {
    std::string scratch;
    return text::collapse_whitespace(v.string(scratch));
  }
  return text::collapse_whitespace(compact_text(v));
}

}  // namespace orvex::json
