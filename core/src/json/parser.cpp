/*
 * Parses JSON text with one recursive descent that runs in two modes: building a Value tree or,
 * with discard_ set, only validating while counting what writing the value back would need. A
 * failure stores an invalid-request error in error_, with its message from kMessages plus a line
 * and column, and returns false up the chain until a public entry takes it. Skipping into a
 * Document records each container of at least kRememberedSize bytes, and seal indexes those
 * records by first byte. read_members hands each member of a top-level object to a handler, which
 * reads, skips or takes the text of the value through MemberValue.
 */
#include "json/parser.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/white_space.h"
#include "json/number_text.h"
#include "json/scan.h"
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

// Each value indexes kMessages directly, so the enum order and the table order must agree.
enum class Parser::Message : uint8_t {
  kEofList,
  kEofObject,
  kEofString,
  kEofValue,
  kExpectedColon,
  kExpectedCommaOrBracket,
  kExpectedCommaOrBrace,
  kExpectedIdent,
  kExpectedValue,
  kInvalidEscape,
  kInvalidNumber,
  kNumberOutOfRange,
  kControlCharacter,
  kKeyMustBeString,
  kLoneLeadingSurrogate,
  kTrailingComma,
  kTrailingCharacters,
  kUnexpectedEndOfHexEscape,
  kRecursionLimit,
  kInvalidUtf8,
};

namespace {

using M = Parser::Message;

// Every message the parser raises; the reply quotes them, so they stay exactly so.
constexpr struct {
  M id;
  std::string_view text;
} kMessages[] = {
    {M::kEofList, "EOF while parsing a list"},
    {M::kEofObject, "EOF while parsing an object"},
    {M::kEofString, "EOF while parsing a string"},
    {M::kEofValue, "EOF while parsing a value"},
    {M::kExpectedColon, "expected `:`"},
    {M::kExpectedCommaOrBracket, "expected `,` or `]`"},
    {M::kExpectedCommaOrBrace, "expected `,` or `}`"},
    {M::kExpectedIdent, "expected ident"},
    {M::kExpectedValue, "expected value"},
    {M::kInvalidEscape, "invalid escape"},
    {M::kInvalidNumber, "invalid number"},
    {M::kNumberOutOfRange, "number out of range"},
    {M::kControlCharacter, "control character (\\u0000-\\u001F) found while parsing a string"},
    {M::kKeyMustBeString, "key must be a string"},
    {M::kLoneLeadingSurrogate, "lone leading surrogate in hex escape"},
    {M::kTrailingComma, "trailing comma"},
    {M::kTrailingCharacters, "trailing characters"},
    {M::kUnexpectedEndOfHexEscape, "unexpected end of hex escape"},
    {M::kRecursionLimit, "recursion limit exceeded"},
    // Strings are checked for UTF-8 as they are read; the request host reports
    // malformed bytes anywhere in the request its own way.
    {M::kInvalidUtf8, "stream did not contain valid UTF-8"},
};

// Runs at compile time, so a message added out of step with its table entry breaks the build
// instead of quoting the wrong text.
constexpr bool messages_in_order() {
  for (size_t i = 0; i < std::size(kMessages); ++i) {
    if (static_cast<size_t>(kMessages[i].id) != i) return false;
  }
  return true;
}
static_assert(messages_in_order(), "kMessages lists every message in the order of its enum");

}  // namespace

// The byte at pos_ counts as consumed, so the column points just past the offending byte. For
// example, pos_ 4 on the first line gives column 5. At the end of the text the count is clamped to
// the length.
bool Parser::fail(Message message) {
  return fail_at(message, std::min(pos_ + 1, text_.size()));
}

// Always returns false, so each check can end by returning it. Each call overwrites error_.
bool Parser::fail_at(Message message, size_t consumed) {
  error_ = Error::invalid_request(std::string(kMessages[static_cast<size_t>(message)].text) +
                                  position_suffix(text_, consumed));
  return false;
}

Error Parser::take_error() {
  ORVEX_DCHECK(error_.has_value());
  Error error = std::move(*error_);
  error_.reset();
  return error;
}

Error ReadPoint::error(std::string message) const {
  return Error::invalid_request(std::move(message) + position_suffix(parser_.text_, parser_.pos_));
}

// The value is marked taken before reading, so read_members does not skip it again even when the
// read fails. Depth 1 counts the enclosing top-level object.
Result<Value> MemberValue::read() {
  taken_ = true;
  Value out;
  if (!parser_.read_colon() || !parser_.parse_value(out, 1)) return parser_.take_error();
  return out;
}

Status MemberValue::skip() {
  taken_ = true;
  if (!parser_.read_colon() || !parser_.skip_value(1)) return parser_.take_error();
  return {};
}

// Whitespace is skipped before begin is noted, so the returned view runs from the value's first
// byte to its last, exactly as written.
Result<std::string_view> MemberValue::skip_text() {
  taken_ = true;
  if (!parser_.read_colon()) return parser_.take_error();
  parser_.skip_ws();
  const size_t begin = parser_.pos_;
  if (!parser_.skip_value(1)) return parser_.take_error();
  return parser_.text_.substr(begin, parser_.pos_ - begin);
}

// Pushes a placeholder whose end is still null; note_skipped fills it in through the returned slot
// once the container closes. Without a Document nothing is recorded, and 0 is only a dummy slot.
size_t Parser::open_skipped(size_t begin) {
  if (document_ == nullptr) return 0;
  // Placed when the container opens, so that the remembered ones stay in order of first byte.
  document_->remembered_.push_back({text_.data() + begin, nullptr, 0, 0, 0});
  return document_->remembered_.size() - 1;
}

// write_room_ is set even without a Document, so the enclosing container can take the maximum. A
// long container keeps its end, the number of string values inside it, its element or member
// count, and whether no irregular form was counted within it. A container shorter than
// kRememberedSize is removed again.
void Parser::note_skipped(size_t begin, size_t write_room, size_t strings_before, size_t length,
                          size_t slot, size_t irregular_before) {
  write_room_ = write_room;
  if (document_ == nullptr) return;
  if (write_room > document_->write_room_) document_->write_room_ = write_room;
  std::vector<Document::Span>& remembered = document_->remembered_;
  if (pos_ - begin >= Document::kRememberedSize) {
    remembered[slot].last = text_.data() + pos_;
    remembered[slot].string_values = string_values_ - strings_before;
    remembered[slot].length = length;
    remembered[slot].canonical = irregular_ == irregular_before;
  } else {
    // A short container holds no long one: its entry is the last placed.
    ORVEX_DCHECK(slot + 1 == remembered.size());
    remembered.pop_back();
  }
}

// Each run of whitespace, however long, adds exactly one to irregular_, marking the text as
// differing from the compact form. The caller must be at a whitespace byte.
void Parser::skip_found_ws() {
  ORVEX_DCHECK(!at_end() && scan::is_json_space(text_[pos_]));
  ++irregular_;
  do {
    ++pos_;
  } while (!at_end() && scan::is_json_space(text_[pos_]));
}

// The first byte decides the kind: n, t and f start literals, a quote starts a string, brackets
// and braces start containers, and a minus or digit starts a number. Anything else fails as
// expected value.
bool Parser::parse_value(Value& out, int depth) {
  skip_ws();
  if (at_end()) return fail_eof(M::kEofValue);
  const char c = text_[pos_];
  switch (c) {
    case 'n':
      return parse_literal("null", Value(), out);
    case 't':
      return parse_literal("true", Value(true), out);
    case 'f':
      return parse_literal("false", Value(false), out);
    case '"': {
      std::string_view s;
      if (!read_string(s)) return false;
      // When discarding, no Value is built. Note that s may view scratch_, which the next escaped
      // string overwrites.
      if (!discard_) out = Value(s);
      // A scalar needs no write room of its own, so it never raises its container's maximum.
      write_room_ = 0;
      ++string_values_;
      return true;
    }
    case '[':
      return parse_array(out, depth);
    case '{':
      return parse_object(out, depth);
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
      return fail(M::kExpectedValue);
  }
}

// For null, the text nul at the very end fails with the end-of-value message. The text nulx fails
// as expected ident, with the column just past the x.
bool Parser::parse_literal(std::string_view word, Value value, Value& out) {
  // The first byte is known to match; each later byte must too.
  for (size_t i = 1; i < word.size(); ++i) {
    size_t at = pos_ + i;
    if (at >= text_.size()) return fail_eof(M::kEofValue);
    if (text_[at] != word[i]) return fail_at(M::kExpectedIdent, at + 1);
  }
  pos_ += word.size();
  out = std::move(value);
  write_room_ = 0;
  return true;
}

bool Parser::parse_number(Value& out) {
  size_t start = pos_;
  bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  auto digit_at = [&](size_t i) { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; };
  if (pos_ >= text_.size()) return fail_eof(M::kEofValue);
  if (!digit_at(pos_)) return fail(M::kInvalidNumber);
  // A leading zero may not be followed by another digit: 0 and 0.5 pass, but 01 fails as an
  // invalid number.
  if (text_[pos_] == '0') {
    ++pos_;
    if (digit_at(pos_)) return fail(M::kInvalidNumber);
  } else {
    while (digit_at(pos_)) ++pos_;
  }
  // An integer of up to 18 digits other than "-0" is written back as it
  // stands; any other form (a fraction, an exponent, a longer integer that
  // may become a double) counts as irregular, without finding out.
  const size_t digits = pos_ - start - (negative ? 1 : 0);
  // For 123 this is true. It is false for -0 (negative, one digit, last byte 0) and for any
  // integer of 19 digits or more.
  bool as_written = digits <= 18 && !(negative && text_[pos_ - 1] == '0' && digits == 1);
  if (pos_ < text_.size() && text_[pos_] == '.') {
    as_written = false;
    ++pos_;
    if (pos_ >= text_.size()) return fail_eof(M::kEofValue);
    if (!digit_at(pos_)) return fail(M::kInvalidNumber);
    while (digit_at(pos_)) ++pos_;
  }
  bool exponent = false;
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    exponent = true;
    as_written = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) return fail_eof(M::kEofValue);
    if (!digit_at(pos_)) return fail(M::kInvalidNumber);
    while (digit_at(pos_)) ++pos_;
  }
  write_room_ = 0;
  irregular_ += !as_written;
  // Only a number with an exponent or of hundreds of digits can be beyond a
  // double's range: a skipped one is converted only then, to find out.
  constexpr size_t kLongestSafeDigits = 300;
  // A number of at most 300 characters without an exponent stays below about 10 to the 300, short
  // of the double limit near 1.8e308. Such a skipped number cannot be out of range and needs no
  // conversion.
  if (discard_ && !exponent && pos_ - start <= kLongestSafeDigits) return true;
  if (!number_from_text(text_.substr(start, pos_ - start), out)) {
    return fail_at(M::kNumberOutOfRange, pos_);
  }
  return true;
}

bool Parser::parse_hex4(uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) return fail_eof(M::kEofString);
    char c = text_[pos_];
    uint32_t v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      return fail(M::kInvalidEscape);
    out = out * 16 + v;
    ++pos_;
  }
  return true;
}

namespace {

// Returns the position of the first quote, backslash or control character at
// or after `i`, checking on the way that the bytes are well-formed UTF-8: at
// the first that is not, sets `malformed` and returns its position.
size_t end_of_run(std::string_view text, size_t i, bool& malformed) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  while (true) {
    // Stopping at an ASCII byte ends the search. A byte past ASCII starts the UTF-8 check below,
    // which goes on until the next ASCII byte.
    i = static_cast<size_t>(scan::run_end<true>(text.data() + i, text.data() + n) - text.data());
    if (i >= n || p[i] < 0x80) return i;
    // Characters past ASCII are checked whole. Most are three bytes long with a
    // lead byte that admits any continuation bytes (CJK): those are told here.
    do {
      const unsigned char c = p[i];
      // Lead bytes E1 to EF other than ED accept any two continuation bytes. E0 and ED restrict
      // their second byte (against overlong forms and surrogates), so those bytes and all other
      // lengths go to utf8_sequence_at.
      if (c >= 0xE1 && c <= 0xEF && c != 0xED && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
          (p[i + 2] & 0xC0) == 0x80) {
        i += 3;
        continue;
      }
      const size_t length = base::utf8_sequence_at(text, i);
      // A length of 0 marks malformed bytes, and the returned position is that of the first bad
      // byte.
      if (length == 0) {
        malformed = true;
        return i;
      }
      i += length;
    } while (i < n && p[i] >= 0x80);
  }
}

// Returns whether key `a` sorts before key `b` by bytes, as the writer orders
// members; most keys differ in their first byte, which is compared inline.
bool key_before(std::string_view a, std::string_view b) {
  // Bytes compare as unsigned, as std::string_view comparison does for char, so the shortcut and
  // the full compare agree. For example, the byte 0xC3 sorts after z.
  if (!a.empty() && !b.empty() && a.front() != b.front()) {
    return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front());
  }
  return a < b;
}

}  // namespace

// When the run stops at the closing quote, the string has no escape, and the result views text_
// without a copy. Otherwise parse_string reads it again into scratch_, starting from the opening
// quote that pos_ still points at. That result stays valid only until the next escaped string.
bool Parser::read_string(std::string_view& out) {
  // Most strings hold no escape: they are viewed where they stand.
  const size_t start = pos_ + 1;
  bool malformed = false;
  const size_t end = end_of_run(text_, start, malformed);
  if (malformed) return fail_at(M::kInvalidUtf8, end + 1);
  if (end < text_.size() && text_[end] == '"') {
    out = text_.substr(start, end - start);
    pos_ = end + 1;
    return true;
  }
  if (!parse_string(scratch_)) return false;
  out = scratch_;
  ++irregular_;  // the writer writes its escapes in its own forms
  return true;
}

// Appends each unescaped run, then handles what stopped it: a quote ends the string, a backslash
// starts an escape, and any other stop byte is a control character.
bool Parser::parse_string(std::string& out) {
  ++pos_;  // opening quote
  out.clear();
  while (true) {
    size_t run = pos_;
    bool malformed = false;
    pos_ = end_of_run(text_, pos_, malformed);
    if (malformed) return fail_at(M::kInvalidUtf8, pos_ + 1);
    out.append(text_.data() + run, pos_ - run);
    if (pos_ >= text_.size()) return fail_eof(M::kEofString);
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c != '\\') return fail(M::kControlCharacter);
    ++pos_;
    if (pos_ >= text_.size()) return fail_eof(M::kEofString);
    const char e = text_[pos_++];
    if (const char byte = scan::simple_escape(e)) {
      out += byte;
      continue;
    }
    if (e != 'u') return fail_at(M::kInvalidEscape, pos_);
    uint32_t cp;
    if (!parse_hex4(cp)) return false;
    // A code unit from DC00 to DFFF with no high surrogate before it is rejected.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(M::kLoneLeadingSurrogate, pos_);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (pos_ >= text_.size()) return fail_eof(M::kEofString);
      if (text_[pos_] != '\\') return fail(M::kUnexpectedEndOfHexEscape);
      ++pos_;
      if (pos_ >= text_.size()) return fail_eof(M::kEofString);
      if (text_[pos_] != 'u') return fail(M::kUnexpectedEndOfHexEscape);
      ++pos_;
      uint32_t low;
      if (!parse_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail_at(M::kLoneLeadingSurrogate, pos_);
      // Worked example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    text::append_utf8(out, static_cast<char32_t>(cp));
  }
}

// Saves and restores discard_, so skipping inside a parse, or inside another skip, leaves the
// outer mode as it was. ignored is only a sink.
bool Parser::skip_value(int depth) {
  Value ignored;
  bool outer = discard_;
  discard_ = true;
  bool ok = parse_value(ignored, depth);
  discard_ = outer;
  return ok;
}

// items_ is one stack shared by every nesting level: this array's elements are those from base
// onward. close moves them into the new Array and truncates back to base. The slot is taken before
// any child is read, so remembered spans stay ordered by their first byte.
bool Parser::parse_array(Value& out, int depth) {
  if (depth + 1 > kMaxDepth) return fail(M::kRecursionLimit);
  const size_t begin = pos_;
  const size_t strings_before = string_values_;
  const size_t irregular_before = irregular_;
  const size_t slot = discard_ ? open_skipped(begin) : 0;
  ++pos_;
  const size_t base = items_.size();
  size_t room = 0;  // the most that one element needs
  size_t length = 0;
  auto close = [&] {
    ++pos_;
    if (discard_) {
      note_skipped(begin, room, strings_before, length, slot, irregular_before);
      return true;
    }
    auto first = items_.begin() + static_cast<std::ptrdiff_t>(base);
    out = Value(Array(std::make_move_iterator(first), std::make_move_iterator(items_.end())));
    items_.resize(base);
    if (base == 0) std::vector<Value>().swap(items_);  // the outermost gives its buffer back
    return true;
  };
  skip_ws();
  if (at_end()) return fail_eof(M::kEofList);
  if (text_[pos_] == ']') return close();
  while (true) {
    Value item;
    if (!parse_value(item, depth + 1)) return false;
    if (!discard_) items_.push_back(std::move(item));
    ++length;
    // The array's room is the largest need of any single element, since elements are written one
    // after another.
    room = std::max(room, write_room_);
    skip_ws();
    if (at_end()) return fail_eof(M::kEofList);
    if (text_[pos_] == ']') return close();
    if (text_[pos_] != ',') return fail(M::kExpectedCommaOrBracket);
    ++pos_;
    skip_ws();
    if (at_end()) return fail_eof(M::kEofValue);
    // For example, [1,] fails here as a trailing comma rather than as a missing value.
    if (text_[pos_] == ']') return fail(M::kTrailingComma);
  }
}

bool Parser::read_colon() {
  skip_ws();
  if (at_end()) return fail_eof(M::kEofObject);
  if (text_[pos_] != ':') return fail(M::kExpectedColon);
  ++pos_;
  return true;
}

// Handles the braces, the commas and the check that each key starts with a quote. read_member
// consumes everything from the key's quote through its value. An empty {} returns at once, and
// {"a":1,} fails as a trailing comma.
template <typename ReadMember>
bool Parser::read_object(ReadMember&& read_member) {
  ++pos_;  // opening brace
  skip_ws();
  if (at_end()) return fail_eof(M::kEofObject);
  if (text_[pos_] == '}') {
    ++pos_;
    return true;
  }
  while (true) {
    skip_ws();
    if (at_end()) return fail_eof(M::kEofObject);
    if (text_[pos_] != '"') return fail(M::kKeyMustBeString);
    if (!read_member()) return false;
    skip_ws();
    if (at_end()) return fail_eof(M::kEofObject);
    if (text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    if (text_[pos_] != ',') return fail(M::kExpectedCommaOrBrace);
    ++pos_;
    skip_ws();
    if (at_end()) return fail_eof(M::kEofObject);
    if (text_[pos_] == '}') return fail(M::kTrailingComma);
  }
}

// Builds members on the shared members_ stack, as parse_array does with items_. While discarding,
// the object counts as irregular once if any key has an escape or the keys are not strictly
// increasing by bytes. A repeated key is not strictly increasing, so {"a":1,"a":2} is irregular.
bool Parser::parse_object(Value& out, int depth) {
  if (depth + 1 > kMaxDepth) return fail(M::kRecursionLimit);
  const size_t begin = pos_;
  const size_t strings_before = string_values_;
  const size_t irregular_before = irregular_;
  const size_t slot = discard_ ? open_skipped(begin) : 0;
  const size_t base = members_.size();
  size_t count = 0;
  size_t room = 0;  // the most that one member's value needs
  // While skipping: the previous key, as long as the keys so far are plain
  // and strictly increasing by bytes, as the writer orders them.
  std::string_view previous_key;
  bool ordered = true;
  const bool read = read_object([&] {
    std::string_view key_text;
    const size_t irregular_at_key = irregular_;
    if (!read_string(key_text)) return false;
    Key key;
    if (!discard_) {
      key = Key(key_text);
    } else if (ordered) {
      // An escaped key views the scratch text, which the next string overwrites.
      if (irregular_ != irregular_at_key || (count > 0 && !key_before(previous_key, key_text))) {
        ordered = false;
        ++irregular_;
      }
      previous_key = key_text;
    }
    if (!read_colon()) return false;
    Value value;
    if (!parse_value(value, depth + 1)) return false;
    if (!discard_) members_.emplace_back(std::move(key), std::move(value));
    ++count;
    room = std::max(room, write_room_);
    return true;
  });
  if (!read) return false;
  if (discard_) {
    // Writing this object holds its members while each value is written.
    note_skipped(begin, count + room, strings_before, count, slot, irregular_before);
    return true;
  }
  Member* first = members_.data() + base;
  out = Value(Object::from_range(first, members_.data() + members_.size()));
  members_.resize(base);
  if (base == 0) std::vector<Member>().swap(members_);  // the outermost gives its buffer back
  return true;
}

// A top-level value that is not an object is parsed whole and passed to on_other. For an object,
// each key is copied into key_ and handed over with a MemberValue, and any value the handler
// neither read nor skipped is skipped here, so the parser is past it before the next comma. A
// handler error becomes the parser's error and stops the walk. After the closing brace, seal runs
// before on_end.
Status Parser::read_members(MemberHandler& handler) {
  ReadPoint here(*this);
  skip_ws();
  if (at_end() || text_[pos_] != '{') {
    Value value;
    if (!parse_value(value, 0)) return take_error();
    return handler.on_other(value, here);
  }
  const bool read = read_object([&] {
    if (!parse_string(key_)) return false;
    MemberValue value(*this);
    Status handled = handler.on_member(key_, value);
    if (handled.ok() && !value.taken_) handled = value.skip();
    if (handled.ok()) return true;
    error_ = std::move(handled).error();
    return false;
  });
  if (!read) return take_error();
  seal();
  return handler.on_end(here);
}

// Only whitespace may follow the value; anything else fails as trailing characters at its
// position.
Status Parser::finish() {
  skip_ws();
  if (at_end()) return {};
  fail(M::kTrailingCharacters);
  return take_error();
}

// starts holds one bit per byte offset, 64 to a word, for each remembered span's first byte, and
// ranks[w] counts the spans that start before word w. Because spans are ordered by first byte, a
// span's index is its word's rank plus the set bits below it. For spans at offsets 3 and 70,
// starts holds bit 3 then bit 6, and ranks holds 0 then 1.
void Parser::seal() {
  if (document_ == nullptr) return;
  std::vector<uint64_t>& starts = document_->starts_;
  starts.assign(text_.size() / 64 + 1, 0);
  for (const Document::Span& span : document_->remembered_) {
    const auto at = static_cast<size_t>(span.first - text_.data());
    starts[at / 64] |= uint64_t{1} << (at % 64);
  }
  std::vector<uint32_t>& ranks = document_->ranks_;
  ranks.resize(starts.size());
  uint32_t before = 0;
  for (size_t w = 0; w < starts.size(); ++w) {
    ranks[w] = before;
    before += static_cast<uint32_t>(std::popcount(starts[w]));
  }
  document_->checked_ = true;
}

Result<Value> Parser::parse_value() {
  Value out;
  if (!parse_value(out, 0)) return take_error();
  return out;
}

// The Document is sealed only after the whole value has been skipped without error.
Result<std::string_view> Parser::skip_value() {
  skip_ws();
  const size_t begin = pos_;
  if (!skip_value(0)) return take_error();
  seal();
  return text_.substr(begin, pos_ - begin);
}

// Validates without building a tree, and any trailing text fails the check. The result is the
// Document's raw view of the value's text.
Result<Raw> check(std::string_view text, Document& document) {
  Parser p(text, document);
  Result<std::string_view> value = p.skip_value();
  if (!value.ok()) return std::move(value).error();
  if (Status end = p.finish(); !end.ok()) return std::move(end).error();
  return document.raw(value.value());
}

Result<Value> parse(std::string_view text) {
  Parser p(text);
  Result<Value> value = p.parse_value();
  if (!value.ok()) return value;
  if (Status end = p.finish(); !end.ok()) return std::move(end).error();
  return value;
}

}  // namespace orvex::json
