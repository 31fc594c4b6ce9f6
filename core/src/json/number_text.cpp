#include "json/number_text.h"

#include <charconv>
#include <cstdint>

namespace orvex::json {
namespace {

// The power of ten of the leading non-zero digit of a valid JSON number with a
// non-zero digit: positive for magnitudes of ten and more. Exponents are
// saturated, so absurd ones still order correctly.
int64_t decimal_magnitude(std::string_view text) {
  size_t i = text.front() == '-' ? 1 : 0;
  int64_t lead = 0;
  bool found = false;
  size_t int_digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (!found && text[i] != '0') {
      found = true;
      lead = -static_cast<int64_t>(int_digits);
    }
    ++int_digits;
  }
  if (found) lead += static_cast<int64_t>(int_digits) - 1;
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (int64_t place = -1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, --place) {
      if (!found && text[i] != '0') {
        found = true;
        lead = place;
      }
    }
  }
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool minus = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    for (; i < text.size(); ++i) {
      if (exponent < (int64_t{1} << 40)) exponent = exponent * 10 + (text[i] - '0');
    }
    if (minus) exponent = -exponent;
  }
  return lead + exponent;
}

}  // namespace

bool number_from_text(std::string_view text, Value& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  const bool negative = !text.empty() && text.front() == '-';
  if (text.find_first_of(".eE") == std::string_view::npos) {
    if (negative) {
      int64_t n = 0;
      auto res = std::from_chars(first, last, n);
      if (res.ec == std::errc() && res.ptr == last) {
        // "-0" is the double negative zero, not the integer 0.
        out = n == 0 ? Value(-0.0) : Value(n);
        return true;
      }
    } else {
      uint64_t n = 0;
      auto res = std::from_chars(first, last, n);
      if (res.ec == std::errc() && res.ptr == last) {
        out = Value(n);
        return true;
      }
    }
  }
  double d = 0;
  auto res = std::from_chars(first, last, d);
  if (res.ec == std::errc::result_out_of_range) {
    // Out of range at either end: too small reads as a zero of its sign, too large fails.
    if (decimal_magnitude(text) > 0) return false;
    out = Value(negative ? -0.0 : 0.0);
    return true;
  }
  out = Value(d);
  return true;
}

}  // namespace orvex::json
