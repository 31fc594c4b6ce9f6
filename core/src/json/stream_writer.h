// Compact JSON text written as it is produced, member by member, for results
// too large to build as a tree first. Same layout as the tree writer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "json/value.h"

namespace orvex::json {

class Document;
namespace detail {
struct WriteContext;
}

// A member name written into the program: short, and needing no escape
// (checked when the program is built, so writing it checks nothing).
class MemberName {
 public:
  // Longest name a MemberName holds.
  static constexpr size_t kMaxSize = 48;

  // Takes a name; a name that is too long or needs an escape does not compile.
  consteval MemberName(const char* name) : name_(name) {  // NOLINT: implicit from a literal
    if (name_.size() > kMaxSize) throw "member name too long";
    for (char c : name_) {
      if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
        throw "member name needs an escape";
      }
    }
  }
  // Returns the name.
  std::string_view name() const { return name_; }

 private:
  std::string_view name_;
};

// Appends compact JSON text to a buffer, handing the buffer over between two
// elements once it holds a whole piece, as write_chunked does. Calls must form
// one well-nested value, with each object's keys in increasing byte order
// (the order the tree writer gives them); checked: ORVEX_DCHECK. Writing
// allocates nothing once the buffer has room for a piece and a little more.
class StreamWriter {
 public:
  // Writes into `out` under `context`, which must outlive the writer.
  StreamWriter(std::string& out, const detail::WriteContext& context);
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  // Opens an object or array as the next value.
  void begin_object();
  void begin_array();
  // Closes the innermost open object (after a value, not a key) or array.
  void end_object();
  void end_array();
  // Writes a member name; the next call writes its value.
  void key(MemberName name);
  // Writes a string value.
  void string(std::string_view s);
  // Writes one string value made of `parts` joined, without joining them first.
  void string(std::initializer_list<std::string_view> parts);
  // Writes an integer value.
  void integer(int64_t n);
  // Writes true or false.
  void boolean(bool b);
  // Writes null.
  void null();
  // Writes a tree value (passed-through parts included).
  void value(const Value& v);
  // Returns whether one whole value has been written.
  bool complete() const { return depth_ == 0 && top_written_; }

 private:
  // How deep objects and arrays may nest here; a reply needs a handful.
  static constexpr size_t kMaxDepth = 16;

  // Notes that a value begins; returns whether a comma must precede it.
  bool take_separator();
  // Writes the comma before a value, when one is due.
  void before_value();
  // Ends a value: hands the text over between two elements of a container.
  void after_value();
  void open(char bracket, bool object);
  void close(char bracket, bool object);

  std::string& out_;
  const detail::WriteContext& context_;
  size_t depth_ = 0;
  // Per open container: whether it is an object, whether it has an element yet,
  // and (objects) whether a key waits for its value and the last key written.
  std::array<bool, kMaxDepth> is_object_{};
  std::array<bool, kMaxDepth> has_element_{};
  bool key_pending_ = false;
  bool top_written_ = false;
  std::array<std::string_view, kMaxDepth> last_key_{};
};

// A result that writes its own text into a StreamWriter.
class Writable {
 public:
  virtual ~Writable() = default;
  // Writes exactly one value into `out`; never fails.
  virtual void write(StreamWriter& out) const = 0;
};

// Appends the compact text of `value` to `out`, handing `out` to `flush` as
// write_chunked does for a tree.
void write_chunked(std::string& out, const Writable& value, size_t chunk,
                   const std::function<void(std::string&)>& flush,
                   const Document* document = nullptr);
// Returns the compact text of `value`, held whole.
std::string write(const Writable& value);

}  // namespace orvex::json
