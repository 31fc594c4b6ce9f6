/*
 * Builds a table, from pattern sources, of which characters those patterns might consume, then
 * counts subject characters outside it. `of` walks each source as UTF-8, marks every ASCII
 * character written there (letters in both cases) and collects CJK ideographs. It gives up on '.',
 * '[' or any escape besides \d, \s and \b.
 */
#include "regex/consumable_characters.h"

#include <algorithm>

#include "base/white_space.h"
#include "text/unicode.h"

namespace orvex::regex {
namespace {

bool is_ascii_letter(unsigned char c) {
  // Setting bit 0x20 folds upper to lower case: 'Q' (0x51) becomes 'q', while '@' (0x40) becomes
  // '`', outside the range.
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

}  // namespace

std::optional<ConsumableCharacters> ConsumableCharacters::of(std::span<const char* const> sources) {
  ConsumableCharacters set;
  std::array<bool, 128> written{};
  for (const char* source : sources) {
    const std::string_view s(source);
    for (size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c == '.' || c == '[') return std::nullopt;
      if (c == '\\') {
        // \d and \s consume digits and white space, which never count anyway; \b consumes nothing.
        if (i + 1 >= s.size() || (s[i + 1] != 'd' && s[i + 1] != 's' && s[i + 1] != 'b')) {
          return std::nullopt;
        }
        // Both bytes are ASCII, so `i` stays at a character start.
        i += 2;
        continue;
      }
      const char32_t cp = text::next_scalar(s, i);
      if (cp < 0x80) {
        written[cp] = true;
        if (is_ascii_letter(static_cast<unsigned char>(cp))) {
          written[cp | 0x20] = true;
          written[cp & ~char32_t{0x20}] = true;
        }
      } else if (text::is_cjk_ideograph(cp)) {
        set.ideographs_.push_back(cp);
      }
    }
  }
  for (unsigned c = 0; c < 128; ++c) {
    const bool digit = c >= '0' && c <= '9';
    // A character counts only if unwritten, not a digit and not white space; 'x' absent from every
    // source counts.
    set.ascii_never_[c] = !written[c] && !digit && !base::is_white_space(c);
  }
  // Sorted and deduplicated so count_never_consumed can binary_search.
  std::sort(set.ideographs_.begin(), set.ideographs_.end());
  set.ideographs_.erase(std::unique(set.ideographs_.begin(), set.ideographs_.end()),
                        set.ideographs_.end());
  return set;
}

size_t ConsumableCharacters::count_never_consumed(std::string_view subject, size_t limit) const {
  size_t found = 0;
  // Checked before each character, so limit 5 on "qqqqqqqq" returns 5.
  for (size_t i = 0; i < subject.size() && found < limit;) {
    const auto lead = static_cast<unsigned char>(subject[i]);
    if (lead < 0x80) {
      found += ascii_never_[lead] ? 1 : 0;
      ++i;
      continue;
    }
    const char32_t cp = text::next_scalar(subject, i);
    if (text::is_cjk_ideograph(cp) &&
        !std::binary_search(ideographs_.begin(), ideographs_.end(), cp)) {
      ++found;
    }
  }
  return found;
}

}  // namespace orvex::regex
