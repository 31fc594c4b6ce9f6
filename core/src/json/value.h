// The JSON value model shared by every operation: null, bool, u64, i64,
// double, string, array, object. Objects keep their members sorted by key in
// ascending byte order, so writing a value always gives the same text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvex::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;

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
  void set(std::string key, Value value);
  // Removes the member if present; returns whether it was.
  bool erase(std::string_view key);

  size_t size() const;
  bool empty() const;
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;

 private:
  std::vector<Member>::const_iterator lower(std::string_view key) const;
  std::vector<Member> members_;
};

class Value {
 public:
  enum class Kind { Null, Bool, UInt, Int, Double, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  // Signed integers: non-negative ones are stored as u64, negative ones as i64,
  // so equal numbers compare and write the same way whichever constructor made them.
  Value(int n) : data_(signed_data(n)) {}
  Value(long n) : data_(signed_data(n)) {}
  Value(long long n) : data_(signed_data(n)) {}
  Value(unsigned n) : data_(static_cast<uint64_t>(n)) {}
  Value(unsigned long n) : data_(static_cast<uint64_t>(n)) {}
  Value(unsigned long long n) : data_(static_cast<uint64_t>(n)) {}
  Value(double d) : data_(d) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  // A signed integer value (same as the signed constructors; reads well at call sites).
  static Value integer(int64_t n) { return Value(n); }

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  // True only for the JSON boolean true (never for 1 or "true").
  bool is_true() const { return is_bool() && std::get<bool>(data_); }
  // True for a number written without fraction or exponent (u64 or i64).
  bool is_integer() const { return kind() == Kind::UInt || kind() == Kind::Int; }
  bool is_number() const { return is_integer() || kind() == Kind::Double; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Accessors; each requires the matching kind.
  bool as_bool() const { return std::get<bool>(data_); }
  uint64_t as_u64() const { return std::get<uint64_t>(data_); }
  int64_t as_i64() const { return std::get<int64_t>(data_); }
  double as_double_raw() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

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
  using Data =
      std::variant<std::nullptr_t, bool, uint64_t, int64_t, double, std::string, Array, Object>;
  static Data signed_data(int64_t n) { return n >= 0 ? Data(static_cast<uint64_t>(n)) : Data(n); }
  Data data_;
};

bool operator==(const Object& a, const Object& b);

// Defined here, where Value is complete.
inline size_t Object::size() const {
  return members_.size();
}
inline bool Object::empty() const {
  return members_.empty();
}
inline std::vector<Member>::const_iterator Object::begin() const {
  return members_.begin();
}
inline std::vector<Member>::const_iterator Object::end() const {
  return members_.end();
}

}  // namespace orvex::json
