#include "json/parser.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "text/unicode.h"

namespace orvex::json {

std::string position_suffix(std::string_view text, size_t consumed) {
  if (consumed > text.size()) consumed = text.size();
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
}

bool Parser::fail(std::string message, std::optional<size_t> consumed) {
  error_.message = std::move(message);
  error_.consumed = consumed ? *consumed : std::min(pos_ + 1, text_.size());
  return false;
}

void Parser::skip_ws() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

std::optional<char> Parser::peek() const {
  if (pos_ >= text_.size()) return std::nullopt;
  return text_[pos_];
}

bool Parser::parse_value(Value& out, int depth) {
  skip_ws();
  auto c = peek();
  if (!c) return fail_eof("EOF while parsing a value");
  switch (*c) {
    case 'n':
      return parse_literal("null", Value(), out);
    case 't':
      return parse_literal("true", Value(true), out);
    case 'f':
      return parse_literal("false", Value(false), out);
    case '"': {
      std::string_view s;
      if (!read_string(s)) return false;
      if (!discard_) out = Value(s);
      return true;
    }
    case '[':
      return parse_array(out, depth);
    case '{':
      return parse_object(out, depth);
    default:
      if (*c == '-' || (*c >= '0' && *c <= '9')) return parse_number(out);
      return fail("expected value");
  }
}

bool Parser::parse_literal(std::string_view word, Value value, Value& out) {
  // The first byte is known to match; each later byte must too.
  for (size_t i = 1; i < word.size(); ++i) {
    size_t at = pos_ + i;
    if (at >= text_.size()) return fail_eof("EOF while parsing a value");
    if (text_[at] != word[i]) return fail("expected ident", at + 1);
  }
  pos_ += word.size();
  out = std::move(value);
  return true;
}

bool Parser::parse_number(Value& out) {
  size_t start = pos_;
  bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  auto digit_at = [&](size_t i) { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; };
  if (pos_ >= text_.size()) return fail_eof("EOF while parsing a value");
  if (!digit_at(pos_)) return fail("invalid number");
  if (text_[pos_] == '0') {
    ++pos_;
    if (digit_at(pos_)) return fail("invalid number");
  } else {
    while (digit_at(pos_)) ++pos_;
  }
  bool integral = true;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    if (pos_ >= text_.size()) return fail_eof("EOF while parsing a value");
    if (!digit_at(pos_)) return fail("invalid number");
    while (digit_at(pos_)) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) return fail_eof("EOF while parsing a value");
    if (!digit_at(pos_)) return fail("invalid number");
    while (digit_at(pos_)) ++pos_;
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  if (integral) {
    if (negative) {
      int64_t n = 0;
      auto res = std::from_chars(first, last, n);
      if (res.ec == std::errc() && res.ptr == last) {
        // "-0" is the double negative zero, not the integer 0.
        out = n == 0 ? Value(-0.0) : Value(n);
        return true;
      }
    } else {
      uint64_t n = 0;
      auto res = std::from_chars(first, last, n);
      if (res.ec == std::errc() && res.ptr == last) {
        out = Value(n);
        return true;
      }
    }
  }
  double d = 0;
  auto res = std::from_chars(first, last, d);
  if (res.ec == std::errc::result_out_of_range) {
    // Tiny values read as zero or a subnormal; only overflow is an error.
    std::string copy(first, last);
    d = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(d)) return fail("number out of range", pos_);
    out = Value(d);
    return true;
  }
  if (res.ec != std::errc() || res.ptr != last) return fail("invalid number", pos_);
  out = Value(d);
  return true;
}

bool Parser::parse_hex4(uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) return fail_eof("EOF while parsing a string");
    char c = text_[pos_];
    uint32_t v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      return fail("invalid escape");
    out = out * 16 + v;
    ++pos_;
  }
  return true;
}

namespace {

// True when one of the eight bytes of `word` ends a plain run of string text: a
// quote, a backslash or a control character.
bool word_ends_run(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  auto has_zero_byte = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  const bool below_space = ((word - kOnes * 0x20) & ~word & kHighs) != 0;
  return below_space || has_zero_byte(word ^ (kOnes * '"')) || has_zero_byte(word ^ (kOnes * '\\'));
}

// Returns the position of the first quote, backslash or control character at or after `i`.
size_t end_of_run(std::string_view text, size_t i) {
  while (i + 8 <= text.size()) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word_ends_run(word)) break;
    i += 8;
  }
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++i;
  }
  return i;
}

}  // namespace

bool Parser::read_string(std::string_view& out) {
  // Most strings hold no escape: they are viewed where they stand.
  const size_t start = pos_ + 1;
  const size_t end = end_of_run(text_, start);
  if (end < text_.size() && text_[end] == '"') {
    out = text_.substr(start, end - start);
    pos_ = end + 1;
    return true;
  }
  if (!parse_string(scratch_)) return false;
  out = scratch_;
  return true;
}

bool Parser::parse_string(std::string& out) {
  ++pos_;  // opening quote
  out.clear();
  while (true) {
    size_t run = pos_;
    pos_ = end_of_run(text_, pos_);
    out.append(text_.data() + run, pos_ - run);
    if (pos_ >= text_.size()) return fail_eof("EOF while parsing a string");
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
    ++pos_;
    if (pos_ >= text_.size()) return fail_eof("EOF while parsing a string");
    char e = text_[pos_++];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        uint32_t cp;
        if (!parse_hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape", pos_);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ >= text_.size()) return fail_eof("EOF while parsing a string");
          if (text_[pos_] != '\\') return fail("unexpected end of hex escape");
          ++pos_;
          if (pos_ >= text_.size()) return fail_eof("EOF while parsing a string");
          if (text_[pos_] != 'u') return fail("unexpected end of hex escape");
          ++pos_;
          uint32_t low;
          if (!parse_hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF)
            return fail("lone leading surrogate in hex escape", pos_);
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        text::append_utf8(out, static_cast<char32_t>(cp));
        break;
      }
      default:
        return fail("invalid escape", pos_);
    }
  }
}

bool Parser::skip_value(int depth) {
  Value ignored;
  bool outer = discard_;
  discard_ = true;
  bool ok = parse_value(ignored, depth);
  discard_ = outer;
  return ok;
}

bool Parser::parse_array(Value& out, int depth) {
  if (depth + 1 > kMaxDepth) return fail("recursion limit exceeded");
  ++pos_;
  const size_t base = items_.size();
  auto close = [&] {
    ++pos_;
    auto first = items_.begin() + static_cast<std::ptrdiff_t>(base);
    out = Value(Array(std::make_move_iterator(first), std::make_move_iterator(items_.end())));
    items_.resize(base);
    if (base == 0) std::vector<Value>().swap(items_);  // the outermost gives its buffer back
    return true;
  };
  skip_ws();
  if (!peek()) return fail_eof("EOF while parsing a list");
  if (*peek() == ']') return close();
  while (true) {
    Value item;
    if (!parse_value(item, depth + 1)) return false;
    if (!discard_) items_.push_back(std::move(item));
    skip_ws();
    auto c = peek();
    if (!c) return fail_eof("EOF while parsing a list");
    if (*c == ']') return close();
    if (*c != ',') return fail("expected `,` or `]`");
    ++pos_;
    skip_ws();
    if (!peek()) return fail_eof("EOF while parsing a value");
    if (*peek() == ']') return fail("trailing comma");
  }
}

bool Parser::parse_object(Value& out, int depth) {
  if (depth + 1 > kMaxDepth) return fail("recursion limit exceeded");
  ++pos_;
  const size_t base = members_.size();
  auto close = [&] {
    ++pos_;
    Member* first = members_.data() + base;
    out = Value(Object::from_range(first, members_.data() + members_.size()));
    members_.resize(base);
    if (base == 0) std::vector<Member>().swap(members_);
    return true;
  };
  skip_ws();
  if (!peek()) return fail_eof("EOF while parsing an object");
  if (*peek() == '}') return close();
  while (true) {
    skip_ws();
    auto c = peek();
    if (!c) return fail_eof("EOF while parsing an object");
    if (*c != '"') return fail("key must be a string");
    std::string_view key_text;
    if (!read_string(key_text)) return false;
    Key key;
    if (!discard_) key = Key(key_text);
    skip_ws();
    c = peek();
    if (!c) return fail_eof("EOF while parsing an object");
    if (*c != ':') return fail("expected `:`");
    ++pos_;
    Value value;
    if (!parse_value(value, depth + 1)) return false;
    if (!discard_) members_.emplace_back(std::move(key), std::move(value));
    skip_ws();
    c = peek();
    if (!c) return fail_eof("EOF while parsing an object");
    if (*c == '}') return close();
    if (*c != ',') return fail("expected `,` or `}`");
    ++pos_;
    skip_ws();
    if (!peek()) return fail_eof("EOF while parsing an object");
    if (*peek() == '}') return fail("trailing comma");
  }
}

std::optional<Value> parse(std::string_view text, ParseError* error) {
  Parser p(text);
  Value v;
  if (!p.parse_value(v, 0)) {
    if (error) *error = p.error();
    return std::nullopt;
  }
  p.skip_ws();
  if (p.peek()) {
    p.fail("trailing characters");
    if (error) *error = p.error();
    return std::nullopt;
  }
  return v;
}

}  // namespace orvex::json
