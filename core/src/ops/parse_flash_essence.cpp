// Target length from a user's free-text request, and the routing signals around it.
#include "ops/parse_flash_essence.h"

#include <optional>
#include <string>

#include "base/white_space.h"
#include "ops/flash_essence_text.h"
#include "regex/pattern.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::ops {
namespace {

// Used when the text is empty or no rule finds a length; 30 also falls inside the short-form band
// that parse_flash_essence reports.
constexpr int64_t kDefaultTargetSec = 30;
constexpr int64_t kShortestTargetSec = 5;
constexpr int64_t kLongestTargetSec = 900;

// A captured number; digits the decimal parser does not take (full-width ones) count as 0.
double group_number(std::string_view subject, const regex::Match& m, size_t group) {
  return text::parse_decimal(m.group(subject, group)).value_or(0.0);
}

// The length in seconds that the first rule to find something gives, before rounding.
std::optional<double> spoken_length(std::string_view t) {
  static const regex::Pattern kMinutesAndSeconds{R"((\d{1,2})\s*分(?:钟)?\s*(\d{1,2})\s*秒)"};
  static const regex::Pattern kChineseSeconds{R"(约?\s*(\d{1,3})\s*秒)"};
  static const regex::Pattern kEnglishSeconds{R"((?i)(\d{1,3})\s*s(?:ec(?:s|onds)?)?\b)"};
  static const regex::Pattern kChineseMinutes{R"((\d{1,2})\s*分(?:钟)?)"};
  static const regex::Pattern kEnglishMinutes{R"((?i)(\d{1,2})\s*min(?:ute)?s?\b)"};

  // Minutes-with-seconds is tried first because on "1分30秒" the seconds rule alone would find only
  // 30, while this rule gives 1 × 60 + 30 = 90.
  if (auto m = kMinutesAndSeconds.find(t)) {
    return group_number(t, *m, 1) * 60.0 + group_number(t, *m, 2);
  }
  // Half a minute has no digit for the later rules to capture, so it is matched as text before
  // them and gives 30.
  if (t.find("半分钟") != std::string_view::npos) return 30.0;
  if (auto m = kChineseSeconds.find(t)) return group_number(t, *m, 1);
  if (auto m = kEnglishSeconds.find(t)) return group_number(t, *m, 1);
  if (auto m = kChineseMinutes.find(t)) return group_number(t, *m, 1) * 60.0;
  if (auto m = kEnglishMinutes.find(t)) return group_number(t, *m, 1) * 60.0;
  return std::nullopt;
}

int64_t target_seconds(std::string_view t) {
  if (t.empty()) return kDefaultTargetSec;
  std::optional<double> length = spoken_length(t);
  if (!length) return kDefaultTargetSec;
  int64_t sec = text::saturate_i64(text::round_half_away(*length));
  // Any whole number up to 5 becomes 5, including the 0 that full-width digits read as, and
  // anything above 900 is cut to 900; "20 min" gives 1200 and so 900.
  if (sec < kShortestTargetSec + 1) return kShortestTargetSec;
  return std::min(sec, kLongestTargetSec);
}

bool has_ascii_digit(std::string_view t) {
  return t.find_first_of("0123456789") != std::string_view::npos;
}

}  // namespace

Outcome parse_flash_essence(const ParseFlashEssenceRequest& request) {
  std::string_view t = base::trim(request.text);

  const int64_t target = target_seconds(t);
  // Routing needs an ASCII digit and a match of either pattern, so a length given only in
  // full-width digits or in words never routes.
  const bool route =
      has_ascii_digit(t) && (intent_pattern().is_match(t) || action_pattern().is_match(t));

  json::Object result;
  result.set("durationOnly", json::Value(says_only_a_length(t)));
  // The two bands split at 300 s: the default 30 is short-form, 300 and above is long-form, and a
  // target below 8 is neither.
  result.set("longformE5", json::Value(target >= 300));
  result.set("routeFlashEssence", json::Value(route));
  result.set("shortformE5", json::Value(target >= 8 && target < 300));
  result.set("targetSec", json::Value::integer(target));
  return json::Value(std::move(result));
}

}  // namespace orvex::ops
