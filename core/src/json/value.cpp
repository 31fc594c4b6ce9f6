#include "json/value.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace orvex::json {

Object Object::from_members(std::vector<Member> members) {
  return from_range(members.data(), members.data() + members.size());
}

Object Object::from_range(Member* first, Member* last) {
  auto by_key = [](const Member& a, const Member& b) { return a.first < b.first; };
  // Request objects are small: an insertion sort (stable, no buffer) serves them best.
  if (last - first <= 16) {
    for (Member* i = first + 1; i < last; ++i) {
      for (Member* j = i; j > first && by_key(*j, *(j - 1)); --j) std::swap(*j, *(j - 1));
    }
  } else {
    std::stable_sort(first, last, by_key);
  }
  // Of each run of equal keys keep the last one, which came last in the input.
  size_t kept = 0;
  for (Member* i = first; i < last; ++i) {
    if (i + 1 == last || (i + 1)->first != i->first) ++kept;
  }
  Object out;
  out.members_.reserve(kept);
  for (Member* i = first; i < last; ++i) {
    if (i + 1 < last && (i + 1)->first == i->first) continue;
    out.members_.push_back(std::move(*i));
  }
  return out;
}

std::vector<Member>::const_iterator Object::lower(std::string_view key) const {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const Member& m, std::string_view k) { return m.first < k; });
}

const Value* Object::find(std::string_view key) const {
  auto it = lower(key);
  return (it != members_.end() && it->first == key) ? &it->second : nullptr;
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

void Object::set(std::string key, Value value) {
  auto it = members_.begin() + (lower(key) - members_.cbegin());
  if (it != members_.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    members_.emplace(it, std::move(key), std::move(value));
  }
}

bool Object::erase(std::string_view key) {
  auto it = lower(key);
  if (it == members_.end() || it->first != key) return false;
  members_.erase(it);
  return true;
}

bool operator==(const Object& a, const Object& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

double Value::number() const {
  switch (kind()) {
    case Kind::UInt:
      return static_cast<double>(as_u64());
    case Kind::Int:
      return static_cast<double>(as_i64());
    case Kind::Double:
      return as_double_raw();
    default:
      return 0.0;
  }
}

bool Value::fits_i64(int64_t* out) const {
  if (kind() == Kind::Int) {
    *out = as_i64();
    return true;
  }
  if (kind() == Kind::UInt &&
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

const Value* Value::at_pointer(std::string_view pointer) const {
  const Value* cur = this;
  while (!pointer.empty()) {
    if (pointer[0] != '/') return nullptr;
    pointer.remove_prefix(1);
    size_t slash = pointer.find('/');
    std::string_view raw = pointer.substr(0, slash);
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

bool operator==(const Value& a, const Value& b) {
  return a.data_ == b.data_;
}

}  // namespace orvex::json
