// Number conventions shared by the operations: decimal parsing of strings,
// rounding halves away from zero, saturating conversion to integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvex::text {

// Parses optional sign, digits with optional point, optional exponent, or
// "inf", "infinity", "nan" in any case; no white space. nullopt on failure.
std::optional<double> parse_decimal(std::string_view s);
// Rounds to the nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3).
double round_half_away(double x);
// Rounds to `decimals` places: round(x * 10^k) / 10^k with halves away from zero.
double round_to(double x, int decimals);
// Converts to int64: NaN gives 0, out-of-range values give the nearest limit, fractions drop.
int64_t saturate_i64(double x);
// Seconds to milliseconds: x * 1000, rounded half away, saturated.
int64_t seconds_to_ms(double seconds);

}  // namespace orvex::text
