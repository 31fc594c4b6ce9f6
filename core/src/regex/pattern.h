// A regular expression with Unicode semantics, compiled once on first use.
//
// Patterns are written as the callers quote them, with code points as
// `\u{4e00}`; the wrapper translates those to the engine's `\x{4e00}`. Matching
// is UTF-aware with Unicode classes (`\d`, `\w`, `\s`, `\b`), `$` only at the
// very end, line feed as the only newline, leftmost-first alternation. Every
// compiling or matching call throws std::bad_alloc when the engine runs out of
// memory, rather than report no match.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::regex {

// A match: byte offsets into the subject, and one span per capture group
// (group 0 is the whole match; an unset group has start == npos).
struct Match {
  static constexpr size_t npos = static_cast<size_t>(-1);
  struct Span {
    size_t start = npos;
    size_t end = npos;
  };
  std::vector<Span> groups;

  size_t start() const { return groups[0].start; }
  size_t end() const { return groups[0].end; }
  bool has_group(size_t i) const { return i < groups.size() && groups[i].start != npos; }
  // Returns the text of group i in `subject` ("" when unset).
  std::string_view group(std::string_view subject, size_t i) const;
};

class LiteralScan;

// Whether a pattern first checks its subject for the literals every match must
// contain (see required_literals.h) and skips the engine when none occurs.
enum class PreCheck { kNone, kRequiredLiterals };

class Pattern {
 public:
  // Stores the source; nothing is compiled until the first match. A source
  // that does not compile, or with kRequiredLiterals yields no usable
  // literals, is an internal bug (the patterns are constants): it is reported
  // with note_internal_bug at that first use, and such a pattern then never
  // matches, or is matched without a pre-check.
  explicit constexpr Pattern(const char* source, PreCheck pre_check = PreCheck::kNone)
      : source_(source), pre_check_(pre_check) {}
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // True when the pattern matches anywhere in `subject`.
  bool is_match(std::string_view subject) const;
  // The leftmost match, with captures; nullopt when none.
  std::optional<Match> find(std::string_view subject) const;
  // Every non-overlapping match, left to right (an empty match right at the end
  // of the previous match is skipped).
  std::vector<Match> find_all(std::string_view subject) const;
  // Replaces every match (as find_all finds them) with the literal `replacement`.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;
  // Calls `visit` with each match as find_all finds them, left to right, until it
  // returns false. The match is reused between calls: copy what must outlive one.
  void for_each_match(std::string_view subject,
                      const std::function<bool(const Match&)>& visit) const;

  const char* source() const { return source_; }

 private:
  // Returns the compiled engine object; nullptr for an invalid pattern (reported once).
  void* code() const;
  // False when the pre-check proves that `subject` holds no match.
  bool may_match(std::string_view subject) const;
  // Matches at or after `offset` into the match data; false when there is none.
  bool run(std::string_view subject, size_t offset) const;
  // Fills `m` with the match at or after `offset`; false when there is none.
  bool match_into(std::string_view subject, size_t offset, Match& m) const;

  const char* source_;
  PreCheck pre_check_;
  mutable const LiteralScan* scan_ = nullptr;
  mutable void* code_ = nullptr;
  mutable void* match_data_ = nullptr;
  mutable bool invalid_ = false;  // the source did not compile
};

// Returns whether the character at byte `at` of valid UTF-8 `subject` is a word
// character as `\w` and `\b` see it (false at the end); outside ASCII the
// engine's own Unicode tables decide. Throws std::bad_alloc as matching does.
bool is_word_character_at(std::string_view subject, size_t at);

// Translates `\u{XXXX}` escapes to `\x{XXXX}`; everything else is kept as written.
std::string translate_escapes(std::string_view source);

}  // namespace orvex::regex
