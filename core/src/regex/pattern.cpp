#define PCRE2_CODE_UNIT_WIDTH 8
#include "regex/pattern.h"

#include <pcre2.h>

#include <new>
#include <string>

#include "errors.h"
#include "regex/required_literals.h"

namespace orvex::regex {

std::string_view Match::group(std::string_view subject, size_t i) const {
  if (!has_group(i)) return {};
  return subject.substr(groups[i].start, groups[i].end - groups[i].start);
}

namespace {

// The engine's own Unicode classes differ from the conventional ones the
// patterns are written for (its \w has every number but no marks; its \s has
// U+180E), so the class escapes are spelled out: \s is exactly White_Space and
// \w is letters, marks, decimal digits, connector punctuation and the two
// joiners; \b and \B are word boundaries over that \w.
constexpr std::string_view kSpaceSet =
    R"(\t\n\x0B\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";
constexpr std::string_view kWordSet = R"(\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D})";

void append_class(std::string& out, std::string_view set, bool negated) {
  out += negated ? "[^" : "[";
  out += set;
  out += ']';
}

void append_boundary(std::string& out, bool at_boundary) {
  const std::string w = "[" + std::string(kWordSet) + "]";
  if (at_boundary) {
    out += "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
  } else {
    out += "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
  }
}

// True when `rest` starts with an ASCII letter or digit that must match (no
// quantifier that allows it to be absent follows it).
bool starts_with_word_literal(std::string_view rest) {
  if (rest.empty()) return false;
  const char c = rest[0];
  const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  if (!alnum) return false;
  if (rest.size() == 1) return true;
  const char next = rest[1];
  return next != '?' && next != '*' && next != '{';
}

}  // namespace

std::string translate_escapes(std::string_view source) {
  std::string out;
  out.reserve(source.size());
  bool in_class = false;
  for (size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\\' && i + 1 < source.size()) {
      const char e = source[++i];  // an escaped character never starts another escape
      if (e == 'u' && i + 1 < source.size() && source[i + 1] == '{') {
        out += "\\x";
      } else if (e == 's' || e == 'w') {
        const std::string_view set = e == 's' ? kSpaceSet : kWordSet;
        if (in_class) {
          out += set;
        } else {
          append_class(out, set, false);
        }
      } else if ((e == 'S' || e == 'W') && !in_class) {
        append_class(out, e == 'S' ? kSpaceSet : kWordSet, true);
      } else if (e == 'b' && !in_class && starts_with_word_literal(source.substr(i + 1))) {
        // Before a character that must be a word character, a boundary only
        // asks that the one before is not: a plain lookbehind, which leaves the
        // engine its fast scan for the first character.
        out += "(?<![" + std::string(kWordSet) + "])";
      } else if ((e == 'b' || e == 'B') && !in_class) {
        append_boundary(out, e == 'b');
      } else {
        out += c;
        out += e;
      }
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      out += c;
      // A ']' right after '[' or '[^' is a literal member, not the end.
      if (i + 1 < source.size() && source[i + 1] == '^') out += source[++i];
      if (i + 1 < source.size() && source[i + 1] == ']') out += source[++i];
      continue;
    }
    if (in_class && c == ']') in_class = false;
    out += c;
  }
  return out;
}

Pattern::~Pattern() {
  delete scan_;
  if (match_data_) pcre2_match_data_free(static_cast<pcre2_match_data*>(match_data_));
  if (code_) pcre2_code_free(static_cast<pcre2_code*>(code_));
}

void* Pattern::code() const {
  if (code_ || invalid_) return code_;
  std::string translated = translate_escapes(source_);
  int error = 0;
  PCRE2_SIZE offset = 0;
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_NO_UTF_CHECK;
  pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()),
                                   translated.size(), options, &error, &offset, ctx);
  pcre2_compile_context_free(ctx);
  if (code == nullptr && error == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
  if (code == nullptr) {
    // The patterns are constants of the program: a bad one is an internal bug.
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    invalid_ = true;
    note_internal_bug("invalid pattern " + std::string(source_) + ": " +
                      reinterpret_cast<char*>(message) + " at " + std::to_string(offset));
    return nullptr;
  }
  if (pre_check_ == PreCheck::kRequiredLiterals) {
    scan_ = new LiteralScan(required_literals_scan(std::span(&source_, 1)));
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter if unavailable
  match_data_ = pcre2_match_data_create_from_pattern(code, nullptr);
  if (match_data_ == nullptr) {
    pcre2_code_free(code);
    throw std::bad_alloc();
  }
  code_ = code;
  return code_;
}

bool Pattern::may_match(std::string_view subject) const {
  code();
  return scan_ == nullptr || scan_->may_match(subject);
}

bool Pattern::run(std::string_view subject, size_t offset) const {
  auto* code = static_cast<pcre2_code*>(this->code());
  if (code == nullptr) return false;  // an invalid pattern, already reported
  auto* md = static_cast<pcre2_match_data*>(match_data_);
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                             offset, PCRE2_NO_UTF_CHECK, md, nullptr);
  // Out of memory is not "no match": the run cannot give a right answer.
  if (rc == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
  return rc >= 0;
}

bool Pattern::match_into(std::string_view subject, size_t offset, Match& m) const {
  if (!run(subject, offset)) return false;
  auto* md = static_cast<pcre2_match_data*>(match_data_);
  uint32_t pairs = pcre2_get_ovector_count(md);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  m.groups.assign(pairs, Match::Span{});
  for (uint32_t i = 0; i < pairs; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) continue;
    m.groups[i].start = ov[2 * i];
    m.groups[i].end = ov[2 * i + 1];
  }
  return true;
}

bool Pattern::is_match(std::string_view subject) const {
  return may_match(subject) && run(subject, 0);
}

std::optional<Match> Pattern::find(std::string_view subject) const {
  Match m;
  if (!may_match(subject) || !match_into(subject, 0, m)) return std::nullopt;
  return m;
}

void Pattern::for_each_match(std::string_view subject,
                             const std::function<bool(const Match&)>& visit) const {
  // The start of the character after byte `i` (which starts a character).
  auto next_char = [&](size_t i) {
    size_t next = i + 1;
    while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80)
      ++next;
    return next;
  };
  if (!may_match(subject)) return;
  Match m;
  size_t offset = 0;
  size_t last_end = Match::npos;
  while (offset <= subject.size()) {
    if (!match_into(subject, offset, m)) break;
    if (m.start() == m.end() && m.end() == last_end) {
      // An empty match right where the previous one ended is skipped: step one character.
      if (offset >= subject.size()) break;
      offset = next_char(offset);
      continue;
    }
    last_end = m.end();
    // Advance past one character after an empty match so it is not found again.
    offset = m.start() == m.end() ? next_char(m.end()) : m.end();
    if (!visit(m)) break;
  }
}

bool is_word_character_at(std::string_view subject, size_t at) {
  if (at >= subject.size()) return false;
  const auto c = static_cast<unsigned char>(subject[at]);
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  }
  // The engine's Unicode version, not another library's: the answers must be the patterns'.
  static const Pattern kWordFirst{R"(^\w)"};
  return kWordFirst.is_match(subject.substr(at));
}

std::vector<Match> Pattern::find_all(std::string_view subject) const {
  std::vector<Match> out;
  for_each_match(subject, [&](const Match& m) {
    out.push_back(m);
    return true;
  });
  return out;
}

std::string Pattern::replace_all(std::string_view subject, std::string_view replacement) const {
  std::string out;
  out.reserve(subject.size());  // enough unless replacements outgrow their matches
  size_t copied = 0;
  for_each_match(subject, [&](const Match& m) {
    out.append(subject.data() + copied, m.start() - copied);
    out.append(replacement);
    copied = m.end();
    return true;
  });
  out.append(subject.data() + copied, subject.size() - copied);
  return out;
}

}  // namespace orvex::regex
