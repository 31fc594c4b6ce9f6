/*
 * Turns Value trees into compact JSON text. write_value walks the tree recursively and picks
 * write_integer, write_double, write_text or write_raw by kind. A WriteContext carries an optional
 * flush callback, and write_value offers it the buffer between array and object elements and
 * between pieces of long strings, so whole and chunked output take the same path. write_to,
 * write_chunked and write only build a context and start the walk. written_size works out the same
 * length without building the text, except for numbers, which it writes out and measures.
 */
#include "json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "json/scan.h"
#include "json/write_context.h"

namespace orvex::json {
namespace {

// Any 64-bit integer, sign included, needs at most 20 characters, so 24 bytes always hold it.
void write_integer(std::string& out, auto n) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

// The length of `s` as write_string writes it.
size_t string_size(std::string_view s) {
  size_t n = 2;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != '"' && c != '\\') {
      n += 1;
    } else {
      const bool short_escape =
          c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
      n += short_escape ? 2 : 6;
    }
  }
  return n;
}

}  // namespace

void write_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // Shortest round-trip digits and decimal exponent, then our own layout. No
  // heap memory: a streamed reply writes numbers after it stops allocating.
  char buf[64];
  // Scientific form gives the shortest round-trip digits, so 123456.789 comes out as
  // 1.23456789e+05.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  size_t e_pos = sci.find('e');
  std::string_view mant = sci.substr(0, e_pos);
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars does not accept a leading plus, so it is removed before the exponent is parsed.
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  int exp = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  bool negative = false;
  if (!mant.empty() && mant[0] == '-') {
    negative = true;
    mant.remove_prefix(1);
  }
  char digit_buf[32];
  size_t digit_count = 0;
  // The decimal point is dropped so that digits holds only significant digits: 1.23456789 gives
  // 123456789 with exp 5.
  for (char c : mant) {
    if (c != '.') digit_buf[digit_count++] = c;
  }
  const std::string_view digits(digit_buf, digit_count);
  if (negative) out += '-';
  double mag = std::fabs(d);
  // Plain layout is used for zero and for magnitudes in [1e-5, 1e16); all others take the exponent
  // form, so 1e16 prints as 1e16 and 1e-6 as 1e-6.
  if (mag == 0.0 || (mag >= 1e-5 && mag < 1e16)) {
    // Negative zero already has its minus from the mantissa, giving -0.0.
    if (mag == 0.0) {
      out += "0.0";
    } else if (exp < 0) {
      // A negative exponent puts -exp-1 zeros after the point: digits 12 with exp -5 give
      // 0.000012.
      out += "0.";
      out.append(static_cast<size_t>(-exp - 1), '0');
      out += digits;
    } else {
      size_t int_len = static_cast<size_t>(exp) + 1;
      // Every digit falls in the integer part, so zeros pad it and .0 marks it as a double: 3 with
      // exp 0 gives 3.0.
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        // The point splits the digits after exp+1 of them: 123456789 with exp 5 gives 123456.789.
        out += digits.substr(0, int_len);
        out += '.';
        out += digits.substr(int_len);
      }
    }
    return;
  }
  // Exponent layout has no plus sign and no leading zeros in the exponent, giving 1.5e-7 and
  // 5e-324.
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  write_integer(out, exp);
}

namespace detail {

void append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  size_t run = 0;  // start of the pending run of bytes copied as they are
  size_t i = 0;
  while (true) {
    // Most text needs no escape: it is stepped over eight bytes at a time.
    i = static_cast<size_t>(scan::end_of_run(s.data() + i, s.data() + s.size()) - s.data());
    if (i >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    // The run of unescaped bytes is copied before the byte that needs an escape, and a new run
    // starts just after that byte.
    out.append(s.data() + run, i - run);
    run = ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  // Copies the tail after the last escape, or the whole string when nothing needed escaping.
  out.append(s.data() + run, s.size() - run);
}

}  // namespace detail

void write_string(std::string& out, std::string_view s) {
  out += '"';
  detail::append_escaped(out, s);
  out += '"';
}

namespace detail {

// Hands pieces over as they fill: the text held never exceeds a piece plus one
// escaped run of chunk / 8 bytes (at most 6 bytes each), however long `s`.
void append_escaped_chunked(std::string& out, std::string_view s, const WriteContext& context) {
  if (context.flush == nullptr) {
    append_escaped(out, s);
    return;
  }
  // The max with 1 keeps the loop moving when chunk is below 8: a piece of 0 bytes would never
  // shrink s.
  const size_t run = std::max<size_t>(context.chunk / 8, 1);
  while (!s.empty()) {
    // The flush is offered before each piece, so the text after the last piece stays in out for
    // the closing quote and later elements.
    context.maybe_flush(out);
    const std::string_view part = s.substr(0, run);
    append_escaped(out, part);
    s.remove_prefix(part.size());
  }
}

void write_text(std::string& out, std::string_view s, const WriteContext& context) {
  out += '"';
  append_escaped_chunked(out, s, context);
  out += '"';
}

void write_value(std::string& out, const Value& v, const WriteContext& context) {
  switch (v.kind()) {
    case Value::Kind::Null:
      out += "null";
      break;
    case Value::Kind::Bool:
      out += v.as_bool() ? "true" : "false";
      break;
    case Value::Kind::UInt:
      write_integer(out, v.as_u64());
      break;
    case Value::Kind::Int:
      write_integer(out, v.as_i64());
      break;
    case Value::Kind::Double:
      write_double(out, v.as_double_raw());
      break;
    case Value::Kind::String:
      write_text(out, v.as_string(), context);
      break;
    case Value::Kind::Raw:
      write_raw(out, v.raw_text(), context);
      break;
    case Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& e : v.as_array()) {
        if (!first) out += ',';
        first = false;
        write_value(out, e, context);
        // Offered only after a whole element, so apart from long strings each handed-over piece
        // ends between elements.
        context.maybe_flush(out);
      }
      out += ']';
      break;
    }
    case Value::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : v.as_object()) {
        if (!first) out += ',';
        first = false;
        // Keys go through write_text too, so a long key is handed over in pieces just like a long
        // value.
        write_text(out, key, context);
        out += ':';
        write_value(out, value, context);
        context.maybe_flush(out);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace detail

// No flush is set, so the whole text stays in out.
void write_to(std::string& out, const Value& v, const Document* document) {
  detail::WriteContext context;
  context.document = document;
  detail::write_value(out, v, context);
}

void write_chunked(std::string& out, const Value& v, size_t chunk,
                   const std::function<void(std::string&)>& flush, const Document* document) {
  const auto context = detail::WriteContext::chunked(chunk, flush, document);
  detail::write_value(out, v, context);
}

size_t written_size(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return 4;
    case Value::Kind::Bool:
      return v.as_bool() ? 4 : 5;
    case Value::Kind::String:
      return string_size(v.as_string());
    case Value::Kind::Array: {
      // Counts the brackets plus one comma between each pair of elements: [1,2,3] counts 2+2 plus
      // the lengths of the three elements.
      size_t n = 2 + (v.as_array().empty() ? 0 : v.as_array().size() - 1);
      for (const Value& e : v.as_array()) n += written_size(e);
      return n;
    }
    case Value::Kind::Object: {
      size_t n = 2 + (v.as_object().empty() ? 0 : v.as_object().size() - 1);
      for (const auto& [key, value] : v.as_object()) {
        // Each member adds its quoted key, a colon and its value.
        n += string_size(key) + 1 + written_size(value);
      }
      return n;
    }
    default: {
      // A number is measured by writing it, since its length is known only after formatting.
      ORVEX_DCHECK(v.kind() != Value::Kind::Raw);
      std::string number;
      write_to(number, v);
      return number.size();
    }
  }
}

std::string write(const Value& v) {
  std::string out;
  write_to(out, v);
  return out;
}

}  // namespace orvex::json
