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

#include "errors.h"
#include "json/raw.h"
#include "json/value.h"

namespace orvex::json {

// Every error the parser raises is Error::invalid_request, its detail the
// message followed by the position: " at line L column C", where reading
// stopped (the offending byte counts as read).

// Returns " at line L column C" for an error raised after `consumed` bytes of `text`.
std::string position_suffix(std::string_view text, size_t consumed);

// Deepest nesting of arrays and objects accepted; one level more fails.
inline constexpr int kMaxDepth = 127;

class Parser;

// Where a member handler stands inside the top-level value: it may refuse the
// value there, as if the text read so far were in error.
class ReadPoint {
 public:
  // Returns the error `message`, raised just after the bytes read so far.
  Error error(std::string message) const;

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
  // Reads the colon and the value; fails with the syntax error.
  Result<Value> read();
  // Reads the colon and checks the value without keeping any of it; fails with the syntax error.
  Status skip();
  // As skip(), and returns the value's text (without white space around it).
  Result<std::string_view> skip_text();

 private:
  friend class Parser;
  explicit MemberValue(Parser& parser) : ReadPoint(parser) {}
  bool taken_ = false;
};

// Receives the top-level object's members as they are read, so that the
// reader can act on a member (choose an operation, drop what nobody reads)
// before the rest of the object is parsed. Each method returns an error to
// stop reading: a refusal (ReadPoint::error) or a failed read's.
class MemberHandler {
 public:
  virtual ~MemberHandler() = default;
  // Called with each key the moment it is read (the key's view lasts until the next key).
  virtual Status on_member(std::string_view key, MemberValue& value) = 0;
  // Called just after the object's closing brace.
  virtual Status on_end(ReadPoint& end) = 0;
  // Called instead, just after it is read, when the top-level value is no object.
  virtual Status on_other(const Value& value, ReadPoint& end) = 0;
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

  // Reads one value (after white space); fails with the syntax error.
  Result<Value> parse_value();
  // Checks one value (after white space) without keeping it and returns its
  // text; fails with the syntax error.
  Result<std::string_view> skip_value();
  // Reads one top-level value, handing an object's members to `handler` one by
  // one and keeping nothing of the object itself. Fails with the syntax error
  // or the error the handler stopped with. The recording document is checked
  // before on_end() is called.
  Status read_members(MemberHandler& handler);
  // Checks that only JSON white space follows what was read; fails with
  // "trailing characters" otherwise.
  Status finish();

 private:
  friend class ReadPoint;
  friend class MemberValue;

  // Steps over white space. Mostly there is none: that case is one inline test.
  void skip_ws() {
    if (!at_end() && scan::is_json_space(text_[pos_])) skip_found_ws();
  }
  // Steps over the white space found at pos_, counting it as irregular.
  void skip_found_ws();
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
  // Returns the error recorded by the failed read that returned false, and forgets it.
  Error take_error();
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
  // (placed at `slot`) needs, and keeps its entry only when it is long, with its
  // `length` (elements or members) and whether it read nothing irregular (see
  // irregular_) since `irregular_before`.
  void note_skipped(size_t begin, size_t write_room, size_t strings_before, size_t length,
                    size_t slot, size_t irregular_before);

  std::string_view text_;
  Document* document_ = nullptr;
  size_t pos_ = 0;
  bool discard_ = false;      // while skipping, containers keep no elements
  size_t write_room_ = 0;     // while skipping: Document::write_room of the value just read
  size_t string_values_ = 0;  // string values read so far (keys are not values)
  // Counts what was read so far that the writer would not write as it stands:
  // white space, strings with escapes, numbers in another form, objects whose
  // keys are not strictly increasing. A container that adds none is canonical.
  size_t irregular_ = 0;
  // The error of the read that failed (set whenever a reading function returns false).
  std::optional<Error> error_;
  std::string scratch_;  // the decoded text of a string with escapes
  std::string key_;      // the current top-level key, for read_members
  // Elements and members of the containers being read, innermost last. A
  // container moves its own out once closed, so each array and object is
  // allocated once, at its final size.
  std::vector<Value> items_;
  std::vector<Member> members_;
};

// Parses a whole document: one value followed only by JSON white space.
// Fails with the syntax error.
Result<Value> parse(std::string_view text);
// Checks a whole document the same way without building it, recording into
// `document`; returns the value (its text) as a Raw of that document. Fails
// with the syntax error.
Result<Raw> check(std::string_view text, Document& document);

}  // namespace orvex::json
