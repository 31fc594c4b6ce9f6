/*
 * Implements the 16-byte Value. set_string keeps strings of up to 14 bytes inline and puts longer
 * ones in one malloc'd LongString block; arrays and objects are new'd and owned through a pointer
 * in the first 8 bytes; Raw values pack a pointer and a 48-bit length. Copy, move and release all
 * switch on the tag byte, and only heap tags own memory. Object keeps its members sorted by key:
 * from_range sorts and drops duplicates, and find, set and erase binary-search through lower.
 */
#include "json/value.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>
#include <new>

#include "base/dcheck.h"

namespace orvex::json {
namespace {

// A long string: its length, then its bytes, in one block.
struct LongString {
  // The bytes follow this header inside the same malloc block, with no terminator; release_heap
  // frees the block with std::free.
  size_t size;
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

LongString* new_long_string(std::string_view s) {
  void* block = std::malloc(sizeof(LongString) + s.size());
  // malloc returns null on failure; throwing bad_alloc makes the failure look like that of new.
  if (block == nullptr) throw std::bad_alloc();
  auto* ls = static_cast<LongString*>(block);
  ls->size = s.size();
  std::memcpy(ls->bytes(), s.data(), s.size());
  return ls;
}

}  // namespace

Value::Value(Array a) {
  // The Array is moved into a heap block that this value owns through the Array tag.
  set_scalar(Tag::Array, new Array(std::move(a)));
}

Value::Value(Object o) {
  set_scalar(Tag::Object, new Object(std::move(o)));
}

Value::Value(const Value& other) {
  copy_from(other);
}

// Copying first and then moving leaves *this unchanged if the copy throws.
Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // Released after the move: `other` may live inside this value's tree.
    Value old;
    // `old` takes the previous bytes, so its destructor frees them at the end of this block, after
    // `other` has already been read; in v = std::move(v.as_array()[0]) the element lives inside
    // v's own block.
    std::memcpy(old.raw_, raw_, sizeof raw_);
    std::memcpy(raw_, other.raw_, sizeof raw_);
    // Ownership moved bitwise, so `other` becomes Null and its destructor frees nothing.
    other.set_tag(Tag::Null);
  }
  return *this;
}

void Value::set_string(std::string_view s) {
  if (s.size() <= kShortMax) {
    // For "abc", bytes 0-2 hold the text, 3-13 are zero, byte 14 holds 3 and byte 15 the tag.
    std::memset(raw_, 0, kShortMax);
    // This skips memcpy for an empty view, whose data pointer may be null.
    if (!s.empty()) std::memcpy(raw_, s.data(), s.size());
    raw_[kShortMax] = static_cast<unsigned char>(s.size());
    set_tag(Tag::ShortString);
  } else {
    set_scalar(Tag::LongString, new_long_string(s));
  }
}

// Expects raw_ to own nothing yet. Heap kinds get fresh blocks; the other tags are copied
// bytewise, so a copied Raw views the same request text.
void Value::copy_from(const Value& other) {
  switch (other.tag()) {
    case Tag::LongString:
      // The string is longer than 14 bytes, so set_string makes a new LongString.
      set_string(other.as_string());
      break;
    case Tag::Array:
      set_scalar(Tag::Array, new Array(other.as_array()));
      break;
    case Tag::Object:
      set_scalar(Tag::Object, new Object(other.as_object()));
      break;
    default:
      std::memcpy(raw_, other.raw_, sizeof raw_);
  }
}

// Deleting an Array or Object destroys its elements, which release their own blocks in turn.
void Value::release_heap() {
  switch (tag()) {
    case Tag::LongString:
      std::free(scalar<LongString*>());
      break;
    case Tag::Array:
      delete scalar<Array*>();
      break;
    case Tag::Object:
      delete scalar<Object*>();
      break;
    default:
      break;
  }
  // Setting the tag to Null makes a later release or destructor do nothing.
  set_tag(Tag::Null);
}

Value::Kind Value::kind() const {
  switch (tag()) {
    case Tag::Null:
      return Kind::Null;
    case Tag::Bool:
      return Kind::Bool;
    case Tag::UInt:
      return Kind::UInt;
    case Tag::Int:
      return Kind::Int;
    case Tag::Double:
      return Kind::Double;
    case Tag::ShortString:
    case Tag::LongString:
      return Kind::String;
    case Tag::Array:
      return Kind::Array;
    case Tag::Object:
      return Kind::Object;
    case Tag::Raw:
      return Kind::Raw;
  }
  return Kind::Null;
}

Value Value::raw_view(std::string_view text) {
  Value v;
  const char* data = text.data();
  const uint64_t size = text.size();
  std::memcpy(v.raw_, &data, sizeof data);
  // The length is stored in 6 bytes, which hold its low 48 bits only on a little-endian machine.
  static_assert(std::endian::native == std::endian::little);
  ORVEX_DCHECK(size < (uint64_t{1} << 48));
  // Bytes 0-7 hold the pointer, 8-13 the length, and byte 15 the tag.
  std::memcpy(v.raw_ + 8, &size, 6);  // the low 48 bits
  v.set_tag(Tag::Raw);
  return v;
}

std::string_view Value::raw_text() const {
  ORVEX_DCHECK(tag() == Tag::Raw);
  const char* data = scalar<const char*>();
  uint64_t size = 0;
  // `size` starts at zero, so its top two bytes stay clear.
  std::memcpy(&size, raw_ + 8, 6);
  return {data, static_cast<size_t>(size)};
}

std::string_view Value::as_string() const {
  ORVEX_DCHECK(is_string());
  if (tag() == Tag::ShortString) {
    return {reinterpret_cast<const char*>(raw_), raw_[kShortMax]};
  }
  LongString* ls = scalar<LongString*>();
  return {ls->bytes(), ls->size};
}

Array string_array(const std::vector<std::string>& items) {
  Array out;
  out.reserve(items.size());
  for (const std::string& item : items) out.emplace_back(item);
  return out;
}

Object Object::from_members(std::vector<Member> members) {
  return from_range(members.data(), members.data() + members.size());
}

Object Object::from_range(Member* first, Member* last) {
  if (first == last) return Object();  // `first` may be null: no arithmetic on it
  auto by_key = [](const Member& a, const Member& b) { return a.first < b.first; };
  // Request objects are small: an insertion sort (stable, no buffer) serves them best.
  if (last - first <= 16) {
    // Swapping only while strictly less keeps equal keys in input order, as stable_sort does:
    // ("b",1),("a",2),("b",3) becomes a:2, b:1, b:3.
    for (Member* i = first + 1; i < last; ++i) {
      for (Member* j = i; j > first && by_key(*j, *(j - 1)); --j) std::swap(*j, *(j - 1));
    }
  } else {
    std::stable_sort(first, last, by_key);
  }
  // Of each run of equal keys keep the last one, which came last in the input.
  size_t kept = 0;
  // Counting first lets reserve give exactly the capacity needed.
  for (Member* i = first; i < last; ++i) {
    if (i + 1 == last || (i + 1)->first != i->first) ++kept;
  }
  Object out;
  out.members_.reserve(kept);
  for (Member* i = first; i < last; ++i) {
    // In a run of equal keys only the last member, the one given latest, is kept (b:3 above).
    if (i + 1 < last && (i + 1)->first == i->first) continue;
    out.members_.push_back(std::move(*i));
  }
  return out;
}

// Gives the first member whose key is not less than `key`, or end().
std::vector<Member>::const_iterator Object::lower(std::string_view key) const {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const Member& m, std::string_view k) { return m.first.view() < k; });
}

const Value* Object::find(std::string_view key) const {
  auto it = lower(key);
  return (it != members_.end() && it->first == key) ? &it->second : nullptr;
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

void Object::set(std::string_view key, Value value) {
  // Turns the const_iterator into an iterator at the same offset.
  auto it = members_.begin() + (lower(key) - members_.cbegin());
  if (it != members_.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    // Inserting at the lower bound keeps the members sorted.
    members_.emplace(it, Key(key), std::move(value));
  }
}

bool Object::erase(std::string_view key) {
  auto it = lower(key);
  if (it == members_.end() || it->first != key) return false;
  members_.erase(it);
  return true;
}

double Value::number() const {
  switch (tag()) {
    case Tag::UInt:
      // A u64 above 2^53 is rounded to the nearest double.
      return static_cast<double>(as_u64());
    case Tag::Int:
      return static_cast<double>(as_i64());
    case Tag::Double:
      return as_double_raw();
    default:
      return 0.0;
  }
}

bool Value::fits_i64(int64_t* out) const {
  if (tag() == Tag::Int) {
    *out = as_i64();
    return true;
  }
  // 2^63 - 1 fits; 2^63 and above return false.
  if (tag() == Tag::UInt &&
      as_u64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    *out = static_cast<int64_t>(as_u64());
    return true;
  }
  return false;
}

const Value* Value::get(std::string_view key) const {
  return is_object() ? as_object().find(key) : nullptr;
}

Value* Value::get(std::string_view key) {
  return is_object() ? as_object().find(key) : nullptr;
}

// Each step starts with '/', and "~0" and "~1" inside a token stand for '~' and '/'; an empty
// pointer returns this value. "/a~1b/2" looks up member "a/b", then index 2 of that array.
const Value* Value::at_pointer(std::string_view pointer) const {
  const Value* cur = this;
  while (!pointer.empty()) {
    if (pointer[0] != '/') return nullptr;
    pointer.remove_prefix(1);
    size_t slash = pointer.find('/');
    std::string_view raw = pointer.substr(0, slash);
    // The rest of the pointer keeps its leading slash for the next step.
    pointer = slash == std::string_view::npos ? std::string_view() : pointer.substr(slash);
    std::string token;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token += raw[i + 1] == '0' ? '~' : '/';
        ++i;
      } else {
        token += raw[i];
      }
    }
    if (cur->is_object()) {
      cur = cur->as_object().find(token);
    } else if (cur->is_array()) {
      // Only plain decimal indexes are accepted, with no leading zero, so "01" and "-1" fail; the
      // limit of 18 digits keeps strtoull below 2^64.
      if (token.empty() || token.size() > 18 || (token.size() > 1 && token[0] == '0') ||
          token.find_first_not_of("0123456789") != std::string::npos) {
        return nullptr;
      }
      size_t index = std::strtoull(token.c_str(), nullptr, 10);
      if (index >= cur->as_array().size()) return nullptr;
      cur = &cur->as_array()[index];
    } else {
      return nullptr;
    }
    if (cur == nullptr) return nullptr;
  }
  return cur;
}

// The kinds must match first, so the integer 1 and the double 1.0 differ; a short string and a
// long one can compare equal; Raw values compare their text, not a parsed tree.
bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Null:
      return true;
    case Value::Kind::Bool:
      return a.as_bool() == b.as_bool();
    case Value::Kind::UInt:
      return a.as_u64() == b.as_u64();
    case Value::Kind::Int:
      return a.as_i64() == b.as_i64();
    case Value::Kind::Double:
      return a.as_double_raw() == b.as_double_raw();
    case Value::Kind::String:
      return a.as_string() == b.as_string();
    case Value::Kind::Array:
      return a.as_array() == b.as_array();
    case Value::Kind::Object:
      return a.as_object() == b.as_object();
    case Value::Kind::Raw:
      return a.raw_text() == b.raw_text();
  }
  return false;
}

}  // namespace orvex::json
