// Values read where they stand in the request text. The parser checks the
// whole request once and fills a Document; after that, a Raw names one value
// of that text, and reading it (kind, string, number, elements, members) needs
// no error handling and builds no tree. A reply may hold a Raw too, when it
// passes a request value through: the writer lays it out as it would the
// equivalent tree (sorted keys, a later duplicate winning, canonical numbers
// and escapes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dcheck.h"
#include "json/scan.h"
#include "json/value.h"

namespace orvex::json {

class Raw;
class Parser;

// What the parser learnt while checking one text, for the readers that walk it
// later. Filled only by a Parser; the text must outlive the document and every
// Raw made from it.
class Document {
 public:
  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Whether the parser checked the whole text without error.
  bool checked() const { return checked_; }
  std::string_view text() const { return text_; }
  // Returns the value that spans exactly `view` (a part of the checked text
  // that the parser reported as one value) as a Raw.
  Raw raw(std::string_view view) const;
  // Returns the end of the value that starts at `p` (its first byte) in the text.
  const char* value_end(const char* p) const;
  // Returns the end of the container that starts at `p` when the parser found
  // its text exactly as the writer lays it out (so it may be copied whole);
  // nullptr for any other value, and for containers shorter than kRememberedSize.
  const char* canonical_end(const char* p) const;

  // Sort room the writer needs for the objects of this text: the largest sum
  // of member counts over an object and the objects that enclose it.
  size_t write_room() const { return write_room_; }

 private:
  friend class Parser;

  // Containers at least this long are remembered, so that stepping over one
  // later costs a lookup instead of a scan.
  static constexpr size_t kRememberedSize = 64;

  friend class Raw;

  std::string_view text_;
  bool checked_ = false;
  // Decoded copies of strings that held escapes, kept as long as the document.
  mutable std::deque<std::string> decoded_;
  // A container remembered by the parser.
  struct Span {
    const char* first;
    const char* last;        // one past its last byte
    size_t string_values;    // how many string values it holds, at any depth
    uint64_t length : 63;    // how many elements or members it holds
    uint64_t canonical : 1;  // its text is exactly what the writer writes for it
  };
  // Returns the remembered container that starts at `p`, or nullptr.
  const Span* remembered_at(const char* p) const;

  // Every remembered container, by first byte.
  std::vector<Span> remembered_;
  // One bit per byte of the text, set where a remembered container starts: most
  // containers are small, and one bit tells so without a search.
  std::vector<uint64_t> starts_;
  // For each word of starts_, how many bits are set in the words before it:
  // with them a start bit's rank is the index of its entry.
  std::vector<uint32_t> ranks_;
  size_t write_room_ = 0;
};

// One value of a checked text, or nothing (a member that was absent).
class Raw {
 public:
  enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

  Raw() = default;

  // Whether this names a value (false for an absent member).
  bool present() const { return doc_ != nullptr; }
  // The kind of a present value.
  Kind kind() const;
  bool is_null() const { return present() && text_.front() == 'n'; }
  bool is_string() const { return present() && text_.front() == '"'; }
  bool is_array() const { return present() && text_.front() == '['; }
  bool is_object() const { return present() && text_.front() == '{'; }
  bool is_number() const { return present() && kind() == Kind::Number; }
  // True only for the JSON boolean true (never for 1 or "true").
  bool is_true() const { return present() && text_.front() == 't'; }
  bool is_bool() const { return present() && (text_.front() == 't' || text_.front() == 'f'); }
  // True for a number the parser reads as an integer: written without fraction
  // or exponent, not "-0", and within 64 bits (as number_value() is u64 or i64).
  bool is_integer() const;
  // The value's text as it stands in the request.
  std::string_view text() const { return text_; }
  const Document* document() const { return doc_; }

  // Returns the decoded text of a string value: a view of the request when it
  // holds no escape, else of `scratch`, which receives the decoded bytes.
  std::string_view string(std::string& scratch) const;
  // Returns the decoded text of a string value, or "" for any other value or
  // none; `scratch` as for string().
  std::string_view string_or_empty(std::string& scratch) const;
  // Returns the decoded text of a string value, valid as long as its document
  // (a string with escapes is decoded into the document once per call).
  std::string_view string_kept() const;
  // Returns a number value as the parser reads it (u64, i64 or double).
  Value number_value() const;
  // Returns any number as a double (integers to the nearest double); 0 for other values.
  double number() const;
  // Returns an integer that fits a signed 64-bit value; false for doubles, other kinds and
  // u64 above INT64_MAX.
  bool fits_i64(int64_t* out) const;

  // Calls fn(Raw element) for each element of an array, in order; nothing for other values.
  template <typename Fn>
  void for_each_element(Fn&& fn) const;
  // Calls fn(std::string_view key, Raw value) for each member of an object, in
  // input order, duplicates included; nothing for other values. The key is
  // decoded and valid during the call.
  template <typename Fn>
  void for_each_member(Fn&& fn) const;
  // Returns the value of the member `key` of an object (the last when it is
  // given twice); absent for other values.
  Raw member(std::string_view key) const;
  // Returns whether an array or object has no element or member.
  bool empty_container() const;
  // Returns at least how many string values the value holds, at any depth (for
  // sizing what is built from them): exact for large containers, a bound for
  // small ones; 0 for none.
  size_t string_values_bound() const;
  // Returns at least how many elements an array or members an object holds (for
  // sizing what is built from them): exact for large containers, a bound for
  // small ones; 0 for other values.
  size_t length_bound() const;

  // Returns the generic tree of the value (null for none): for small values whose
  // reader wants the whole of them.
  Value to_value() const;
  // Returns the value as a reply holds it when passed through unchanged.
  Value passed() const;

 private:
  friend class Document;
  Raw(const Document* doc, std::string_view text) : doc_(doc), text_(text) {}
  // Returns the decoded key whose opening quote is at `p`, and the byte after its closing quote.
  static std::pair<std::string_view, const char*> key_at(const char* p, const char* end,
                                                         std::string& scratch);

  const Document* doc_ = nullptr;
  std::string_view text_;
};

// Returns an object of the members of `object` passed through (see
// Raw::passed), a later duplicate winning; empty for other values.
Object passed_members(const Raw& object);

// Appends the decoded bytes of the escaped string body `body` (between its quotes) to `out`.
void decode_string_body(std::string_view body, std::string& out);

// --- implementation of the templates ------------------------------------------

template <typename Fn>
void Raw::for_each_element(Fn&& fn) const {
  if (!is_array()) return;
  const char* end = text_.data() + text_.size();
  const char* p = scan::skip_space(text_.data() + 1, end);
  if (*p == ']') return;
  while (true) {
    const char* e = doc_->value_end(p);
    fn(Raw(doc_, std::string_view(p, static_cast<size_t>(e - p))));
    p = scan::skip_space(e, end);
    ORVEX_DCHECK(*p == ',' || *p == ']');
    if (*p != ',') return;
    p = scan::skip_space(p + 1, end);
  }
}

template <typename Fn>
void Raw::for_each_member(Fn&& fn) const {
  if (!is_object()) return;
  const char* end = text_.data() + text_.size();
  const char* p = scan::skip_space(text_.data() + 1, end);
  if (*p == '}') return;
  std::string scratch;
  while (true) {
    auto [key, after] = key_at(p, end, scratch);
    p = scan::skip_space(after, end);
    ORVEX_DCHECK(*p == ':');
    p = scan::skip_space(p + 1, end);
    const char* e = doc_->value_end(p);
    fn(key, Raw(doc_, std::string_view(p, static_cast<size_t>(e - p))));
    p = scan::skip_space(e, end);
    ORVEX_DCHECK(*p == ',' || *p == '}');
    if (*p != ',') return;
    p = scan::skip_space(p + 1, end);
  }
}

}  // namespace orvex::json
