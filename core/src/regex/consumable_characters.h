// Which characters a few patterns can ever consume, read from their sources,
// so that a caller can tell that some characters of a subject survive every
// replacement by those patterns without running them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvex::regex {

class ConsumableCharacters {
 public:
  // Returns what the patterns `sources` can consume, or nullopt when a source
  // holds a construct this reader does not model: it knows literal characters,
  // groups, alternation, quantifiers, a leading (?i) and the escapes \d, \s and
  // \b; anything else (`.`, a class, another escape) gives nullopt rather than
  // a guess. Every ASCII letter counts in both cases.
  static std::optional<ConsumableCharacters> of(std::span<const char* const> sources);

  // Counts the characters of valid UTF-8 `subject` that no match of the
  // patterns can contain, stopping once `limit` are found. Only ASCII characters
  // outside the sources (and not digits or white space) and CJK unified
  // ideographs outside the sources count: other characters may be Unicode
  // digits, white space or case variants, and are never counted.
  size_t count_never_consumed(std::string_view subject, size_t limit) const;

 private:
  ConsumableCharacters() = default;

  std::array<bool, 128> ascii_never_{};  // ASCII characters no pattern consumes
  std::vector<char32_t> ideographs_;     // CJK ideographs written in a source, sorted
};

}  // namespace orvex::regex
