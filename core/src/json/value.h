// The JSON value model shared by every operation: null, bool, u64, i64,
// double, string, array, object. Objects keep their members sorted by key in
// ascending byte order, so writing a value always gives the same text.
//
// A value is 16 bytes: large requests hold millions of them (span ids, keep
// lists), and every byte of the tree is memory the process has to fault in.
// Strings of up to 14 bytes (ids, keys, labels) live inside the value; longer
// ones, arrays and objects live in one heap block each that the value owns.
// A reply may also hold a request value passed through unchanged (Kind::Raw,
// made by json::Raw::passed): it views the checked request text, which the
// writer lays out as it would the equivalent tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dcheck.h"

namespace orvex::json {

class Value;
class Object;
class Raw;
using Array = std::vector<Value>;

class Value {
 public:
  enum class Kind { Null, Bool, UInt, Int, Double, String, Array, Object, Raw };

  Value() { set_tag(Tag::Null); }
  Value(std::nullptr_t) : Value() {}
  Value(bool b) { set_scalar(Tag::Bool, b); }
  // Signed integers: non-negative ones are stored as u64, negative ones as i64,
  // so equal numbers compare and write the same way whichever constructor made them.
  Value(int n) { set_signed(n); }
  Value(long n) { set_signed(n); }
  Value(long long n) { set_signed(n); }
  Value(unsigned n) { set_scalar(Tag::UInt, static_cast<uint64_t>(n)); }
  Value(unsigned long n) { set_scalar(Tag::UInt, static_cast<uint64_t>(n)); }
  Value(unsigned long long n) { set_scalar(Tag::UInt, static_cast<uint64_t>(n)); }
  Value(double d) { set_scalar(Tag::Double, d); }
  Value(std::string_view s) { set_string(s); }
  Value(const std::string& s) { set_string(s); }
  Value(const char* s) { set_string(s); }
  Value(Array a);
  Value(Object o);

  Value(const Value& other);
  Value(Value&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.set_tag(Tag::Null);
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { release(); }

  // A signed integer value (same as the signed constructors; reads well at call sites).
  static Value integer(int64_t n) { return Value(static_cast<long long>(n)); }

  Kind kind() const;
  bool is_null() const { return tag() == Tag::Null; }
  bool is_bool() const { return tag() == Tag::Bool; }
  // True only for the JSON boolean true (never for 1 or "true").
  bool is_true() const { return is_bool() && as_bool(); }
  // True for a number written without fraction or exponent (u64 or i64).
  bool is_integer() const { return tag() == Tag::UInt || tag() == Tag::Int; }
  bool is_number() const { return is_integer() || tag() == Tag::Double; }
  bool is_string() const { return tag() == Tag::ShortString || tag() == Tag::LongString; }
  bool is_array() const { return tag() == Tag::Array; }
  bool is_object() const { return tag() == Tag::Object; }

  // Accessors; each requires the matching kind (checked where ORVEX_DCHECK is).
  bool as_bool() const { return checked<bool>(Tag::Bool); }
  uint64_t as_u64() const { return checked<uint64_t>(Tag::UInt); }
  int64_t as_i64() const { return checked<int64_t>(Tag::Int); }
  double as_double_raw() const { return checked<double>(Tag::Double); }
  // The string's bytes; valid while the value lives and is not reassigned.
  std::string_view as_string() const;
  const Array& as_array() const { return *checked<Array*>(Tag::Array); }
  Array& as_array() { return *checked<Array*>(Tag::Array); }
  const Object& as_object() const { return *checked<Object*>(Tag::Object); }
  Object& as_object() { return *checked<Object*>(Tag::Object); }
  // The checked request text of a passed-through value.
  std::string_view raw_text() const;

  // Returns any number as a double (integers converted to the nearest double); 0 for non-numbers.
  double number() const;
  // Returns an integer that fits a signed 64-bit value; false for doubles, other kinds and u64
  // above INT64_MAX.
  bool fits_i64(int64_t* out) const;

  // Returns the member `key` of an object, or nullptr for an absent key or a non-object.
  const Value* get(std::string_view key) const;
  Value* get(std::string_view key);
  // Returns the value at a JSON pointer ("/a/0/b"), or nullptr when any step is missing.
  const Value* at_pointer(std::string_view pointer) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  // Byte 15 holds the tag, byte 14 the length of a short string.
  // Tags from LongString on own heap memory.
  enum class Tag : uint8_t {
    Null,
    Bool,
    UInt,
    Int,
    Double,
    Raw,
    ShortString,
    LongString,
    Array,
    Object
  };
  static constexpr size_t kShortMax = 14;
  friend class Raw;
  // A passed-through request value: its text's address and length (48 bits).
  static Value raw_view(std::string_view text);

  Tag tag() const { return static_cast<Tag>(raw_[15]); }
  void set_tag(Tag t) { raw_[15] = static_cast<unsigned char>(t); }
  template <typename T>
  T scalar() const {
    T v;
    std::memcpy(&v, raw_, sizeof v);
    return v;
  }
  template <typename T>
  T checked(Tag t) const {
    ORVEX_DCHECK(tag() == t);
    return scalar<T>();
  }
  template <typename T>
  void set_scalar(Tag t, T v) {
    std::memcpy(raw_, &v, sizeof v);
    set_tag(t);
  }
  void set_signed(long long n) {
    if (n >= 0) {
      set_scalar(Tag::UInt, static_cast<uint64_t>(n));
    } else {
      set_scalar(Tag::Int, static_cast<int64_t>(n));
    }
  }
  void set_string(std::string_view s);
  void copy_from(const Value& other);
  void release() {
    if (tag() >= Tag::LongString) release_heap();
  }
  void release_heap();

  alignas(8) unsigned char raw_[16];
};

static_assert(sizeof(Value) == 16);

// A string in 16 bytes (inline up to 14 bytes), compared by its bytes: object
// keys, and the id lists that operations build by the million.
class CompactString {
 public:
  CompactString() : value_(std::string_view()) {}
  CompactString(std::string_view s) : value_(s) {}
  CompactString(const std::string& s) : value_(std::string_view(s)) {}
  CompactString(const char* s) : value_(std::string_view(s)) {}

  std::string_view view() const { return value_.as_string(); }
  operator std::string_view() const { return view(); }

  friend bool operator==(const CompactString& a, const CompactString& b) {
    return a.view() == b.view();
  }
  friend bool operator==(const CompactString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const CompactString& a, const char* b) { return a.view() == b; }
  friend bool operator==(const CompactString& a, const std::string& b) { return a.view() == b; }
  friend bool operator<(const CompactString& a, const CompactString& b) {
    return a.view() < b.view();
  }

 private:
  Value value_;
};

using Key = CompactString;

using Member = std::pair<Key, Value>;

// Returns an array of the strings, in order.
Array string_array(const std::vector<std::string>& items);

// An object: members sorted by key bytes, each key at most once.
class Object {
 public:
  Object() = default;
  // Builds an object from members in input order; a key given twice keeps its later value.
  static Object from_members(std::vector<Member> members);
  // The same for the members in [first, last), which are moved out (their order
  // is changed); the object holds exactly as many members as it keeps.
  static Object from_range(Member* first, Member* last);

  // Returns the member's value, or nullptr when the key is absent.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Adds the member, or replaces the value of an existing key.
  void set(std::string_view key, Value value);
  // Removes the member if present; returns whether it was.
  bool erase(std::string_view key);

  // Returns the members in key order and leaves the object empty.
  std::vector<Member> take_members() { return std::exchange(members_, {}); }

  size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  std::vector<Member>::const_iterator begin() const { return members_.begin(); }
  std::vector<Member>::const_iterator end() const { return members_.end(); }

  friend bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

 private:
  std::vector<Member>::const_iterator lower(std::string_view key) const;
  std::vector<Member> members_;
};

}  // namespace orvex::json
