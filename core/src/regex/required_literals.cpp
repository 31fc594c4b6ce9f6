#include "regex/required_literals.h"

#include <algorithm>
#include <utility>

#include "errors.h"

namespace orvex::regex {
namespace {

// Any one of these texts must occur.
using LiteralSet = std::vector<std::string>;

// Whether a caseless pattern may keep `cp` in a literal compared byte for byte:
// ASCII (letters are folded by the scan, and the traps are checked there) and
// scripts without case (CJK symbols and punctuation, kana, CJK ideographs).
bool comparable_caseless(uint32_t cp) {
  return cp < 0x80 || (cp >= 0x3000 && cp <= 0x30FF) || (cp >= 0x4E00 && cp <= 0x9FFF);
}

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

uint32_t decode(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i])); };
  switch (s.size()) {
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default:
      return b(0);
  }
}

bool is_ascii_punctuation(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x21 && u <= 0x7E && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') &&
         !(c >= 'a' && c <= 'z');
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A set is more useful to the scan when its shortest text is longer, then when it is smaller.
bool better(const LiteralSet& a, const LiteralSet& b) {
  auto shortest = [](const LiteralSet& s) {
    size_t n = SIZE_MAX;
    for (const std::string& t : s) n = std::min(n, t.size());
    return n;
  };
  if (shortest(a) != shortest(b)) return shortest(a) > shortest(b);
  return a.size() < b.size();
}

// Reads a pattern source and finds, for each sequence, the literal set it requires.
class Reader {
 public:
  Reader(std::string_view source, bool caseless, size_t start, bool (*is_break)(char32_t))
      : src_(source), caseless_(caseless), is_break_(is_break), pos_(start) {}

  // The literals required by the alternation starting here (up to ')' or the end);
  // nullopt when some alternative requires none.
  std::optional<LiteralSet> alternation() {
    LiteralSet all;
    bool every = true;
    while (true) {
      std::optional<LiteralSet> one = sequence();
      if (unsupported_) return std::nullopt;
      if (one) {
        all.insert(all.end(), one->begin(), one->end());
      } else {
        every = false;
      }
      if (peek() != '|') break;
      ++pos_;
    }
    if (!every) return std::nullopt;
    return all;
  }

  bool finished() const { return !unsupported_ && pos_ == src_.size(); }

 private:
  char peek(size_t k = 0) const { return pos_ + k < src_.size() ? src_[pos_ + k] : '\0'; }

  // Reads the quantifier at the current position (with a lazy or possessive
  // mark); returns its minimum count, or -1 when there is none.
  int quantifier_min() {
    int min = -1;
    const char q = peek();
    if (q == '?' || q == '*') {
      min = 0;
      ++pos_;
    } else if (q == '+') {
      min = 1;
      ++pos_;
    } else if (q == '{') {
      size_t i = pos_ + 1;
      int n = 0;
      const size_t digits = i;
      while (i < src_.size() && src_[i] >= '0' && src_[i] <= '9' && n < 100000)
        n = n * 10 + (src_[i++] - '0');
      if (i == digits) return -1;  // not a quantifier: a literal brace
      if (i < src_.size() && src_[i] == ',') {
        ++i;
        while (i < src_.size() && src_[i] >= '0' && src_[i] <= '9') ++i;
      }
      if (i >= src_.size() || src_[i] != '}') return -1;
      pos_ = i + 1;
      min = n;
    } else {
      return -1;
    }
    if (peek() == '?' || peek() == '+') ++pos_;
    return min;
  }

  void skip_class() {
    ++pos_;  // '['
    if (peek() == '^') ++pos_;
    if (peek() == ']') ++pos_;
    while (pos_ < src_.size() && src_[pos_] != ']') {
      if (src_[pos_] == '[' && peek(1) == ':') unsupported_ = true;  // POSIX classes nest brackets
      pos_ += src_[pos_] == '\\' ? 2 : 1;
    }
    if (pos_ >= src_.size()) {
      unsupported_ = true;
      return;
    }
    ++pos_;
  }

  // The literals required by the sequence starting here, up to '|', ')' or the end.
  std::optional<LiteralSet> sequence() {
    std::optional<LiteralSet> best;
    std::string run;
    const auto consider = [&](LiteralSet set) {
      if (!best || better(set, *best)) best = std::move(set);
    };
    const auto flush = [&] {
      if (!run.empty()) consider({std::exchange(run, {})});
    };
    while (pos_ < src_.size() && peek() != '|' && peek() != ')') {
      const char c = peek();
      std::string_view atom;
      if (c == '(') {
        flush();
        ++pos_;
        bool counts = true;  // lookarounds consume nothing: their literals are not counted
        if (peek() == '?') {
          if (peek(1) == ':') {
            pos_ += 2;
          } else if (peek(1) == '=' || peek(1) == '!') {
            pos_ += 2;
            counts = false;
          } else if (peek(1) == '<' && (peek(2) == '=' || peek(2) == '!')) {
            pos_ += 3;
            counts = false;
          } else {
            unsupported_ = true;  // inline flags, named groups, conditions
            return std::nullopt;
          }
        }
        std::optional<LiteralSet> inner = alternation();
        if (unsupported_) return std::nullopt;
        if (peek() != ')') {
          unsupported_ = true;
          return std::nullopt;
        }
        ++pos_;
        if (quantifier_min() != 0 && counts && inner) consider(std::move(*inner));
        continue;
      }
      if (c == '[') {
        flush();
        skip_class();
        if (unsupported_) return std::nullopt;
        quantifier_min();
        continue;
      }
      if (c == '\\') {
        const char e = peek(1);
        if (e == '\0' || e == 'Q' || e == 'E') {
          unsupported_ = true;
          return std::nullopt;
        }
        const bool braced =
            peek(2) == '{' && std::string_view("uxpP").find(e) != std::string_view::npos;
        if (is_ascii_punctuation(e)) {
          atom = src_.substr(pos_ + 1, 1);
          pos_ += 2;
        } else if (std::string_view("dDsSwWbB").find(e) != std::string_view::npos || braced) {
          // A class, a boundary or a code point: no literal here.
          flush();
          pos_ += 2;
          if (braced) {
            while (pos_ < src_.size() && src_[pos_] != '}') ++pos_;
            ++pos_;
          }
          quantifier_min();
          continue;
        } else {
          unsupported_ = true;  // \x41, \pL, back references, ...: read no further
          return std::nullopt;
        }
      } else if (c == '.' || c == '^' || c == '$' || c == '*' || c == '+' || c == '?' || c == '{') {
        flush();
        ++pos_;
        quantifier_min();
        continue;
      } else {
        const size_t len =
            std::min(sequence_length(static_cast<unsigned char>(c)), src_.size() - pos_);
        atom = src_.substr(pos_, len);
        pos_ += len;
        const uint32_t cp = decode(atom);
        if ((caseless_ && !comparable_caseless(cp)) || (is_break_ && is_break_(cp))) {
          flush();
          quantifier_min();
          continue;
        }
      }
      const int min = quantifier_min();
      if (min == 0) {
        flush();
        continue;
      }
      run += caseless_ ? ascii_lower(atom) : std::string(atom);
      if (min > 0) flush();  // repeated: what follows is not right after one copy
    }
    flush();
    return best;
  }

  std::string_view src_;
  bool caseless_;
  bool (*is_break_)(char32_t);
  size_t pos_;
  bool unsupported_ = false;
};

// ASCII letters in lower case, every other byte as it is: the form in which
// the scan hashes subjects and literals alike.
constexpr std::array<uint8_t, 256> kFold = [] {
  std::array<uint8_t, 256> fold{};
  for (size_t b = 0; b < 256; ++b) {
    fold[b] = static_cast<uint8_t>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
  }
  return fold;
}();

uint32_t folded_trigram(std::string_view s, size_t at) {
  const auto b = [&](size_t i) {
    return static_cast<uint32_t>(kFold[static_cast<unsigned char>(s[at + i])]);
  };
  return (b(0) << 16) | (b(1) << 8) | b(2);
}

}  // namespace

std::optional<RequiredLiterals> required_literals(std::string_view source,
                                                  bool (*is_break)(char32_t)) {
  constexpr std::string_view kCaseless = "(?i)";
  const bool caseless = source.substr(0, kCaseless.size()) == kCaseless;
  Reader reader(source, caseless, caseless ? kCaseless.size() : 0, is_break);
  std::optional<LiteralSet> set = reader.alternation();
  if (!set || !reader.finished() || set->empty()) return std::nullopt;
  std::sort(set->begin(), set->end());
  set->erase(std::unique(set->begin(), set->end()), set->end());
  for (const std::string& text : *set) {
    if (text.size() < 3) return std::nullopt;
  }
  return RequiredLiterals{std::move(*set), caseless};
}

LiteralScan::LiteralScan(RequiredLiterals literals)
    : LiteralScan([&] {
        std::vector<RequiredLiterals> sets;
        sets.push_back(std::move(literals));
        return sets;
      }()) {}

LiteralScan::LiteralScan(std::vector<RequiredLiterals> sets) {
  if (sets.size() > kMaxSets) {
    note_internal_bug("a literal scan takes at most " + std::to_string(kMaxSets) + " sets");
    sets.resize(kMaxSets);
  }
  for (size_t i = 0; i < sets.size(); ++i) {
    const uint32_t bit = uint32_t{1} << i;
    all_ |= bit;
    if (sets[i].caseless) caseless_ |= bit;
    for (std::string& text : sets[i].texts) {
      if (text.size() < 3) {
        always_ |= bit;
        continue;
      }
      if (sets[i].caseless) {
        for (char& c : text) c = static_cast<char>(kFold[static_cast<unsigned char>(c)]);
      }
      literals_.push_back({std::move(text), bit, sets[i].caseless});
    }
  }
  const auto bucket_of = [](const Literal& l) { return bucket(folded_trigram(l.text, 0)); };
  std::stable_sort(literals_.begin(), literals_.end(),
                   [&](const Literal& a, const Literal& b) { return bucket_of(a) < bucket_of(b); });
  for (const Literal& l : literals_) {
    const uint32_t h = bucket_of(l);
    ++bucket_begin_[h + 1];
    filter_[h >> 6] |= uint64_t{1} << (h & 63);
  }
  for (size_t h = 0; h < kBuckets; ++h) bucket_begin_[h + 1] += bucket_begin_[h];
  if (caseless_ != 0) {
    for (std::string_view trap : kAsciiCaseFoldTraps)
      trap_lead_[static_cast<unsigned char>(trap[0])] = true;
  }
}

bool LiteralScan::trap_at(std::string_view subject, size_t at) {
  for (std::string_view trap : kAsciiCaseFoldTraps) {
    if (subject.substr(at, trap.size()) == trap) return true;
  }
  return false;
}

bool LiteralScan::occurs_at(std::string_view subject, size_t at, const Literal& literal) const {
  const std::string& text = literal.text;
  if (subject.size() - at < text.size()) return false;
  if (!literal.caseless) return subject.compare(at, text.size(), text) == 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (kFold[static_cast<unsigned char>(subject[at + i])] != static_cast<unsigned char>(text[i]))
      return false;
  }
  return true;
}

uint32_t LiteralScan::scan(std::string_view subject, bool first_only) const {
  uint32_t found = always_;
  const auto settled = [&] { return first_only ? found != 0 : found == all_; };
  if (settled()) return found;
  const auto* p = reinterpret_cast<const unsigned char*>(subject.data());
  uint32_t window = 0;
  for (size_t i = 0; i < subject.size(); ++i) {
    const unsigned char c = p[i];
    if (trap_lead_[c] && (caseless_ & ~found) != 0 && trap_at(subject, i)) {
      found |= caseless_;
      if (settled()) return found;
    }
    window = ((window << 8) | kFold[c]) & 0xFFFFFF;
    if (i < 2) continue;
    const uint32_t h = bucket(window);
    if (((filter_[h >> 6] >> (h & 63)) & 1) == 0) continue;
    for (uint32_t k = bucket_begin_[h]; k < bucket_begin_[h + 1]; ++k) {
      const Literal& literal = literals_[k];
      if ((found & literal.set_bit) != 0 || !occurs_at(subject, i - 2, literal)) continue;
      found |= literal.set_bit;
      if (settled()) return found;
    }
  }
  return found;
}

LiteralScan required_literals_scan(std::span<const char* const> sources,
                                   bool (*is_break)(char32_t)) {
  std::vector<RequiredLiterals> sets;
  for (const char* source : sources) {
    std::optional<RequiredLiterals> literals = required_literals(source, is_break);
    if (!literals) {
      note_internal_bug("pattern " + std::string(source) + " has no required literals for its " +
                        "pre-check");
      // A text too short to scan for: the pattern may always match.
      literals = RequiredLiterals{{std::string()}, false};
    }
    sets.push_back(std::move(*literals));
  }
  return LiteralScan(std::move(sets));
}

}  // namespace orvex::regex
