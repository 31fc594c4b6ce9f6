// Target length from a user's free-text request, and the routing signals around it.
#include "ops/parse_flash_essence.h"

#include <optional>
#include <string>

#include "base/white_space.h"
#include "regex/pattern.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::ops {
namespace {

constexpr int64_t kDefaultTargetSec = 30;
constexpr int64_t kShortestTargetSec = 5;
constexpr int64_t kLongestTargetSec = 900;

const regex::Pattern& intent_pattern() {
  static const regex::Pattern kIntent{
      R"((?i)精华|高光|金句|亮点|集锦|短片|压缩|缩短|剪成|剪到|做成|trim\s+to|cut\s+(?:it\s+)?to|compress|essence|highlight)"};
  return kIntent;
}

const regex::Pattern& action_pattern() {
  static const regex::Pattern kAction{
      R"((?i)剪(成|到|出|短)|压缩(到|成)?|缩短(到|成)?|控制在|限定在|做成|缩(到|成)|减到|减少到|降到|减至|make\s+it|trim\s+to|cut\s+(?:it\s+)?to|compress)"};
  return kAction;
}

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

  if (auto m = kMinutesAndSeconds.find(t)) {
    return group_number(t, *m, 1) * 60.0 + group_number(t, *m, 2);
  }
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
  if (sec < kShortestTargetSec + 1) return kShortestTargetSec;
  return std::min(sec, kLongestTargetSec);
}

// True when little is left once lengths, actions, intents and filler words are removed.
bool says_only_a_length(std::string_view t) {
  static const regex::Pattern kLengthMention{
      R"((?i)\d+\s*(?:分(?:钟)?|秒|s(?:ec(?:s|onds)?)?|min(?:ute)?s?)|半分钟|一分钟|两分钟|三分钟|五分钟|十分钟|about\s+\d+|to\s+\d+)"};
  static const regex::Pattern kFiller{
      R"((?i)视频|片子|成片|这段|这个|帮我|请|一下|到|成|约|大概|左右|the\s+video|this\s+(?:clip|video)|please|into|a\s+)"};
  if (t.empty()) return true;
  std::string rest = kLengthMention.replace_all(t, " ");
  rest = action_pattern().replace_all(rest, " ");
  rest = intent_pattern().replace_all(rest, " ");
  rest = kFiller.replace_all(rest, " ");
  std::string collapsed = text::collapse_whitespace(rest);
  return text::char_count(base::trim(collapsed)) < 4;
}

bool has_ascii_digit(std::string_view t) {
  return t.find_first_of("0123456789") != std::string_view::npos;
}

}  // namespace

Outcome parse_flash_essence(const ParseFlashEssenceRequest& request) {
  std::string_view t = base::trim(request.text);

  const int64_t target = target_seconds(t);
  const bool route =
      has_ascii_digit(t) && (intent_pattern().is_match(t) || action_pattern().is_match(t));

  json::Object result;
  result.set("durationOnly", json::Value(says_only_a_length(t)));
  result.set("longformE5", json::Value(target >= 300));
  result.set("routeFlashEssence", json::Value(route));
  result.set("shortformE5", json::Value(target >= 8 && target < 300));
  result.set("targetSec", json::Value::integer(target));
  return json::Value(std::move(result));
}

}  // namespace orvex::ops
