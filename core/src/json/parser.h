// Streaming JSON reader over one text buffer.
//
// Hand-written: the request host needs the exact error texts and the
// "line L column C" positions of its callers' contract, plus hooks to act on a
// member the moment it is read, which no packaged JSON library reports that way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Skips JSON white space (space, tab, line feed, carriage return).
  void skip_ws();
  // Returns the next byte without consuming it, or nullopt at end of input.
  std::optional<char> peek() const;
  // Consumes one byte.
  void advance() { ++pos_; }
  size_t pos() const { return pos_; }
  std::string_view text() const { return text_; }

  // Parses one value at the current position (after skipping white space).
  // `depth` is the nesting level of the container that holds it (0 at top level).
  // Returns false and fills error() on failure.
  bool parse_value(Value& out, int depth);
  // Checks one value like parse_value but keeps nothing of it (for members nobody reads).
  bool skip_value(int depth);
  // Parses a string starting at the opening quote.
  bool parse_string(std::string& out);

  // Records an error raised after `consumed` bytes (default: the current byte counts as read).
  bool fail(std::string message, std::optional<size_t> consumed = std::nullopt);
  // Records an error at end of input.
  bool fail_eof(std::string message) { return fail(std::move(message), text_.size()); }
  const ParseError& error() const { return error_; }

 private:
  bool parse_number(Value& out);
  bool parse_array(Value& out, int depth);
  bool parse_object(Value& out, int depth);
  bool parse_literal(std::string_view word, Value value, Value& out);
  bool parse_hex4(uint32_t& out);
  // Reads a string starting at the opening quote; the view is valid until the next read.
  bool read_string(std::string_view& out);

  std::string_view text_;
  size_t pos_ = 0;
  bool discard_ = false;  // while skipping, containers keep no elements
  ParseError error_;
  std::string scratch_;  // the decoded text of a string with escapes
  // Elements and members of the containers being read, innermost last. A
  // container moves its own out once closed, so each array and object is
  // allocated once, at its final size.
  std::vector<Value> items_;
  std::vector<Member> members_;
};

// Parses a whole document: one value followed only by JSON white space.
// Returns nullopt and fills `error` on failure.
std::optional<Value> parse(std::string_view text, ParseError* error);

}  // namespace orvex::json
