/*
 * Decides whether a user's length request says nothing but a length. says_only_a_length_by_removal
 * replaces length mentions, action phrases, intent words and filler with spaces, in that order,
 * and counts what is left. says_only_a_length first asks a ConsumableCharacters built once from
 * the same four pattern sources how many characters none of them can consume. When that count
 * alone passes three, it answers false without running any replacement.
 */
#include "ops/flash_essence_text.h"

#include <optional>
#include <string>

#include "base/white_space.h"
#include "errors.h"
#include "regex/consumable_characters.h"
#include "text/unicode.h"

namespace orvex::ops {
namespace {

constexpr const char* kLengthMentionSource =
    R"((?i)\d+\s*(?:分(?:钟)?|秒|s(?:ec(?:s|onds)?)?|min(?:ute)?s?)|半分钟|一分钟|两分钟|三分钟|五分钟|十分钟|about\s+\d+|to\s+\d+)";
constexpr const char* kFillerSource =
    R"((?i)视频|片子|成片|这段|这个|帮我|请|一下|到|成|约|大概|左右|the\s+video|this\s+(?:clip|video)|please|into|a\s+)";

// A text with at most this many characters left says only a length.
constexpr size_t kMostLeftForOnlyALength = 3;

}  // namespace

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

bool says_only_a_length_by_removal(std::string_view t) {
  static const regex::Pattern kLengthMention{kLengthMentionSource};
  static const regex::Pattern kFiller{kFillerSource};
  if (t.empty()) return true;
  // Length mentions go first, so "to 45" is removed before the action pattern can take "trim to",
  // which leaves "trim" and "seconds" behind.
  std::string rest = kLengthMention.replace_all(t, " ");
  rest = action_pattern().replace_all(rest, " ");
  rest = intent_pattern().replace_all(rest, " ");
  rest = kFiller.replace_all(rest, " ");
  std::string collapsed = text::collapse_whitespace(rest);
  // Characters are counted, not bytes, and inner spaces count: "帮我 xy 剪到 z" leaves "xy z", four
  // characters, so the answer is false.
  return text::char_count(base::trim(collapsed)) <= kMostLeftForOnlyALength;
}

// A text with more characters that no removal can touch than may be left is
// settled without running the removals.
bool says_only_a_length(std::string_view t) {
  static const std::optional<regex::ConsumableCharacters> kRemovable = [] {
    const char* const sources[] = {kLengthMentionSource, action_pattern().source(),
                                   intent_pattern().source(), kFillerSource};
    auto removable = regex::ConsumableCharacters::of(sources);
    // When the build fails, kRemovable stays empty and every call falls through to the removal
    // path.
    if (!removable) note_internal_bug("the length removals use a construct the count cannot read");
    return removable;
  }();
  if (kRemovable &&
      kRemovable->count_never_consumed(t, kMostLeftForOnlyALength + 1) > kMostLeftForOnlyALength) {
    return false;
  }
  return says_only_a_length_by_removal(t);
}

}  // namespace orvex::ops
