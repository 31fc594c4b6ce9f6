// Streaming JSON reader over one text buffer.
//
// Hand-written: the request host needs the exact error texts and the
// "line L column C" positions of its callers' contract, plus a hook to act on a
// top-level member the moment it is read, which no packaged JSON library reports
// that way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/raw.h"
#include "json/value.h"

namespace orvex::json {

// A syntax error: the message without position and the number of bytes read
// when it was raised (the offending byte counts as read).
struct ParseError {
  std::string message;
  size_t consumed = 0;
};

// Returns " at line L column C" for an error raised after `consumed` bytes of `text`.
std::string position_suffix(std::string_view text, size_t consumed);

// Deepest nesting of arrays and objects accepted; one level more fails.
inline constexpr int kMaxDepth = 127;

class Parser;

// Where a member handler stands inside the top-level value: it may refuse the
// value there, as if the text read so far were in error.
class ReadPoint {
 public:
  // Records `message` as the parser's error, raised just after the bytes read
  // so far; returns false, to be handed back to the parser.
  bool refuse(std::string message);

 protected:
  friend class Parser;
  explicit ReadPoint(Parser& parser) : parser_(parser) {}
  Parser& parser_;
};

// A top-level member's value as its handler meets it: its key is read, its
// colon not yet. The handler reads it or skips it at most once, or refuses the
// member; a value the handler leaves alone is skipped.
class MemberValue : public ReadPoint {
 public:
  // Reads the colon and the value into `out`; false (the parser's error set) on a syntax error.
  bool read(Value& out);
  // Reads the colon and checks the value without keeping any of it; false on a syntax error.
  bool skip();
  // As skip(), and sets `text` to the value's text (without white space around it).
  bool skip(std::string_view& text);

 private:
  friend class Parser;
  explicit MemberValue(Parser& parser) : ReadPoint(parser) {}
  bool taken_ = false;
};

// Receives the top-level object's members as they are read, so that the
// reader can act on a member (choose an operation, drop what nobody reads)
// before the rest of the object is parsed. Each method returns false to stop
// reading, after refusing or after a failed read.
class MemberHandler {
 public:
  virtual ~MemberHandler() = default;
  // Called with each key the moment it is read (the key's view lasts until the next key).
  virtual bool on_member(std::string_view key, MemberValue& value) = 0;
  // Called just after the object's closing brace.
  virtual bool on_end(ReadPoint& end) = 0;
  // Called instead, just after it is read, when the top-level value is no object.
  virtual bool on_other(const Value& value, ReadPoint& end) = 0;
};

class Parser {
 public:
  // Names a syntax error; the texts are in one table, in parser.cpp.
  enum class Message : uint8_t;

  explicit Parser(std::string_view text) : text_(text) {}
  // A parser that records into `document` what later readers of the text need
  // (see Document): the document is checked once a whole top-level value has
  // been read by read_members() or skip_value(), before finish().
  Parser(std::string_view text, Document& document) : text_(text), document_(&document) {
    document.text_ = text;
  }

  // Reads one value (after white space). Returns false and fills error() on failure.
  bool parse_value(Value& out) { return parse_value(out, 0); }
  // Checks one value (after white space) without keeping it, and sets `text` to
  // its text. Returns false and fills error() on failure.
  bool skip_value(std::string_view& text);
  // Reads one top-level value, handing an object's members to `handler` one by
  // one and keeping nothing of the object itself. Returns false and fills
  // error() on a syntax error or when the handler stops. The recording
  // document is checked before on_end() is called.
  bool read_members(MemberHandler& handler);
  // Checks that only JSON white space follows what was read ("trailing
  // characters" otherwise). Returns false and fills error() on failure.
  bool finish();
  const ParseError& error() const { return error_; }

 private:
  friend class ReadPoint;
  friend class MemberValue;

  void skip_ws();
  bool at_end() const { return pos_ >= text_.size(); }
  bool parse_value(Value& out, int depth);
  bool skip_value(int depth);
  bool parse_number(Value& out);
  bool parse_array(Value& out, int depth);
  bool parse_object(Value& out, int depth);
  // Reads an object's braces, commas and member starts, calling `read_member()`
  // at each key's opening quote to read the key, its colon and its value.
  template <typename ReadMember>
  bool read_object(ReadMember&& read_member);
  bool parse_literal(std::string_view word, Value value, Value& out);
  bool parse_hex4(uint32_t& out);
  // Reads a string starting at the opening quote into `out`.
  bool parse_string(std::string& out);
  // Reads a string starting at the opening quote; the view is valid until the next read.
  bool read_string(std::string_view& out);
  // Reads the colon between a key and its value.
  bool read_colon();
  // Records an error raised just after the current byte (or at end of input).
  bool fail(Message message);
  // Records an error raised after `consumed` bytes.
  bool fail_at(Message message, size_t consumed);
  bool fail_eof(Message message) { return fail_at(message, text_.size()); }

  // Marks the recording document, if any, checked: the top-level value was read whole.
  void seal();
  // While skipping with a document: places the entry of a container that opens at
  // `begin` and returns where it stands.
  size_t open_skipped(size_t begin);
  // While skipping with a document: notes what the container that just ended
  // (placed at `slot`) needs, and keeps its entry only when it is long.
  void note_skipped(size_t begin, size_t write_room, size_t strings_before, size_t slot);

  std::string_view text_;
  Document* document_ = nullptr;
  size_t pos_ = 0;
  bool discard_ = false;      // while skipping, containers keep no elements
  size_t write_room_ = 0;     // while skipping: Document::write_room of the value just read
  size_t string_values_ = 0;  // string values read so far (keys are not values)
  ParseError error_;
  std::string scratch_;  // the decoded text of a string with escapes
  std::string key_;      // the current top-level key, for read_members
  // Elements and members of the containers being read, innermost last. A
  // container moves its own out once closed, so each array and object is
  // allocated once, at its final size.
  std::vector<Value> items_;
  std::vector<Member> members_;
};

// Parses a whole document: one value followed only by JSON white space.
// Returns nullopt and fills `error` on failure.
std::optional<Value> parse(std::string_view text, ParseError* error);
// Checks a whole document the same way without building it, recording into
// `document`; returns the value (its text) as a Raw of that document, or an
// absent Raw after filling `error`.
Raw check(std::string_view text, Document& document, ParseError* error);

}  // namespace orvex::json
