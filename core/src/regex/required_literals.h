// A cheap test that proves a pattern cannot match: every match of the pattern
// contains one of a few literal texts, so a subject holding none of them is
// settled without running the regex engine.
//
// The literals are derived from the pattern source itself (same dialect as
// Pattern). Case-insensitive patterns are handled soundly: ASCII letters are
// compared in either case, and a subject holding a character that Unicode
// simple case folding pairs with an ASCII letter (U+017F LONG S, U+212A KELVIN
// SIGN) is always handed to the engine. Non-ASCII characters of a caseless
// literal are only kept when they have no case at all (CJK, kana).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::regex {

// Texts of which every match of a pattern contains at least one; `caseless`
// when the pattern starts with (?i) (then the texts are in lower case).
struct RequiredLiterals {
  std::vector<std::string> texts;
  bool caseless = false;
};

// Returns the literals required by `source`, or nullopt when the pattern gives
// none a pre-check can use: an alternative without a literal of at least three
// bytes, inline flags other than a leading (?i), or a construct the reader does
// not know (it never guesses: anything unknown ends the literal being read).
std::optional<RequiredLiterals> required_literals(std::string_view source);

// The UTF-8 forms of the non-ASCII characters that a caseless pattern matches
// for an ASCII character (U+017F for s, U+212A for k).
inline constexpr std::array<std::string_view, 2> kAsciiCaseFoldTraps = {"\xC5\xBF", "\xE2\x84\xAA"};

// Scans subjects for required literals, one pass over the subject.
class LiteralScan {
 public:
  explicit LiteralScan(RequiredLiterals literals);

  // False only when no required literal occurs in `subject`, so the pattern
  // cannot match; true when one occurs (or, for a caseless pattern, when the
  // subject holds a case-fold trap).
  bool may_match(std::string_view subject) const;

 private:
  static constexpr int kHashBits = 12;
  static uint32_t bucket(uint32_t trigram) { return (trigram * 2654435761u) >> (32 - kHashBits); }
  bool occurs_at(std::string_view subject, size_t at, uint32_t trigram) const;
  bool trap_at(std::string_view subject, size_t at) const;

  RequiredLiterals literals_;
  std::vector<uint32_t> first_trigrams_;  // of each literal, folded
  std::array<uint8_t, 256> fold_{};       // byte -> compared form
  std::array<bool, 256> trap_lead_{};     // first bytes of the traps, for caseless patterns
  bool short_text_ = false;               // a literal too short to scan for: always true
  std::array<uint64_t, (1u << kHashBits) / 64> filter_{};
};

}  // namespace orvex::regex
