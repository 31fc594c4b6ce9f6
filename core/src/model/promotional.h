// Promotional speech: advertisements, sponsorship reads, cash-reward pitches and
// calls to like, subscribe or follow a link, recognised by five pattern families.
#pragma once

#include <span>
#include <string_view>

#include "regex/pattern.h"

namespace orvex::model {

// Returns whether the text, white space collapsed, reads as an advertisement,
// sponsorship, cash-reward pitch or call to action; false for blank text.
bool is_promotional(std::string_view text);

// Returns the five pattern families (brands, sponsorship, cash rewards, calls to
// action, subscription asides) in the order is_promotional tries them.
std::span<const regex::Pattern* const> promotional_patterns();

}  // namespace orvex::model
