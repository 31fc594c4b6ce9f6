/*
 * Parses decimal strings strictly and converts doubles to integers by rounding and saturation.
 * parse_decimal checks the whole text with its own scan before handing it to strtod, so strtod
 * never sees white space, hex or other forms it would accept. seconds_to_ms chains round_half_away
 * and saturate_i64.
 */
#include "text/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace orvex::text {
namespace {

// Lowers only the capitals of `a`, so `b` must already be lower case, as every literal passed here
// is.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<double> parse_decimal(std::string_view s) {
  bool negative = false;
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (iequals(body, "inf") || iequals(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [. digits] | . digits, then an optional exponent with digits.
  size_t i = 0;
  size_t int_digits = 0, frac_digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++int_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++frac_digits;
  }
  // A lone point or a bare sign has no digits and fails here, while "1." and ".5" pass.
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;

  // strtod rounds correctly and saturates overflow to infinity, underflow to zero.
  std::string copy(body);
  // strtod needs a NUL-terminated string, which the view `body` need not be. The sign was stripped
  // before the scan, so it is applied afterwards.
  double d = std::strtod(copy.c_str(), nullptr);
  return negative ? -d : d;
}

double round_half_away(double x) {
  return std::round(x);
}

double round_to(double x, int decimals) {
  double scale = std::pow(10.0, decimals);
  return std::round(x * scale) / scale;
}

int64_t saturate_i64(double x) {
  if (std::isnan(x)) return 0;
  // 2^63 is exact as a double but one past the int64 maximum, so it and anything above saturate;
  // -2^63 equals the minimum exactly.
  if (x >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

int64_t seconds_to_ms(double seconds) {
  return saturate_i64(round_half_away(seconds * 1000.0));
}

}  // namespace orvex::text
