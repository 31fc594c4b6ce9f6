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
#include <span>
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
// Characters for which `is_break` holds end a literal like a class does, so no
// returned text contains one: literals that stay valid in a text whose runs of
// those characters are rewritten (white space collapsed, say).
std::optional<RequiredLiterals> required_literals(std::string_view source,
                                                  bool (*is_break)(char32_t) = nullptr);

// The UTF-8 forms of the non-ASCII characters that a caseless pattern matches
// for an ASCII character (U+017F for s, U+212A for k).
inline constexpr std::array<std::string_view, 2> kAsciiCaseFoldTraps = {"\xC5\xBF", "\xE2\x84\xAA"};

// Scans subjects for the required literals of one or more patterns (sets), all
// in one pass over the subject.
class LiteralScan {
 public:
  static constexpr size_t kMaxSets = 32;

  // The scan of a single pattern's literals.
  explicit LiteralScan(RequiredLiterals literals);
  // The scan of several patterns' literals, set i for pattern i. More than
  // kMaxSets sets is an internal bug (the patterns are constants): reported
  // with note_internal_bug, and the sets past kMaxSets are left out.
  explicit LiteralScan(std::vector<RequiredLiterals> sets);

  // False only when no required literal of any set occurs in `subject`, so no
  // pattern can match; true when one occurs (or, for a caseless set, when the
  // subject holds a case-fold trap). Stops at the first.
  bool may_match(std::string_view subject) const { return scan(subject, true) != 0; }
  // Returns the sets whose pattern may match `subject`, bit i for set i: those
  // of which a literal occurs, the caseless ones when a case-fold trap occurs.
  // A clear bit proves that pattern cannot match. Never fails.
  uint32_t sets_that_may_match(std::string_view subject) const { return scan(subject, false); }

 private:
  static constexpr int kHashBits = 12;
  static constexpr size_t kBuckets = size_t{1} << kHashBits;
  static uint32_t bucket(uint32_t trigram) { return (trigram * 2654435761u) >> (32 - kHashBits); }

  struct Literal {
    std::string text;  // in lower case when caseless
    uint32_t set_bit;
    bool caseless;
  };
  // Scans until every set is settled, or with `first_only` until one may match.
  uint32_t scan(std::string_view subject, bool first_only) const;
  bool occurs_at(std::string_view subject, size_t at, const Literal& literal) const;
  static bool trap_at(std::string_view subject, size_t at);

  std::vector<Literal> literals_;  // of at least three bytes, by the bucket of their first trigram
  std::array<uint32_t, kBuckets + 1> bucket_begin_{};  // literals_[begin[b], begin[b + 1])
  std::array<uint64_t, kBuckets / 64> filter_{};       // the buckets that hold a literal
  std::array<bool, 256> trap_lead_{};                  // first bytes of the traps
  uint32_t always_ = 0;                                // sets with a literal too short to scan for
  uint32_t caseless_ = 0;                              // sets of caseless patterns
  uint32_t all_ = 0;
};

// Returns the scan of the literals each pattern source requires (read with
// `is_break` as required_literals reads them), set i for sources[i]. A source
// that gives none is an internal bug (the patterns are constants): reported
// with note_internal_bug, and its set then may always match.
LiteralScan required_literals_scan(std::span<const char* const> sources,
                                   bool (*is_break)(char32_t) = nullptr);

}  // namespace orvex::regex
