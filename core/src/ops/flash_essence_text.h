// The phrases of a user's length request: what asks for an essence cut, and
// whether anything but a length is said.
#pragma once

#include <string_view>

#include "regex/pattern.h"

namespace orvex::ops {

// Returns the pattern of the words that ask for a condensed cut (精华, highlight, ...).
const regex::Pattern& intent_pattern();
// Returns the pattern of the phrases that ask to shorten (剪成, trim to, ...).
const regex::Pattern& action_pattern();

// Returns whether at most three characters are left of `t` once length
// mentions, actions, intents and filler words are replaced by spaces (in that
// order) and white space is collapsed and trimmed; true for "". Never fails.
bool says_only_a_length(std::string_view t);
// Returns what says_only_a_length returns, always by running every
// replacement (the reference its shortcut is tested against).
bool says_only_a_length_by_removal(std::string_view t);

}  // namespace orvex::ops
