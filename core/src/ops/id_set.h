// A set of span ids for membership tests over lists of a million ids: one flat
// table of views, probed linearly, so that a test costs one or two cache lines
// and an insertion allocates nothing. The set holds views: the strings it was
// given must outlive it and must not move (reserve a vector before adding to it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string_view>
#include <vector>

namespace orvex::ops {

class IdSet {
 public:
  IdSet() = default;
  template <typename It>
  IdSet(It first, It last) {
    reserve(static_cast<size_t>(std::distance(first, last)));
    insert(first, last);
  }

  bool contains(std::string_view id) const {
    if (count_ == 0) return false;
    const uint64_t h = hash(id);
    return slots_[find(id, h)].holds(id, h);
  }
  // Adds the id; false when it was there already.
  bool insert(std::string_view id) {
    if ((count_ + removed_ + 1) * 2 > slots_.size()) grow();
    const uint64_t h = hash(id);
    size_t i = find(id, h);
    if (slots_[i].holds(id, h)) return false;
    if (slots_[i].data == Slot::removed_mark()) --removed_;
    slots_[i] = Slot::of(id, h);
    ++count_;
    return true;
  }
  template <typename It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(std::string_view(*first));
  }
  // Removes the id; false when it was not there.
  bool erase(std::string_view id) {
    if (count_ == 0) return false;
    const uint64_t h = hash(id);
    size_t i = find(id, h);
    if (!slots_[i].holds(id, h)) return false;
    slots_[i].data = Slot::removed_mark();
    --count_;
    ++removed_;
    return true;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  struct Slot {
    const char* data = nullptr;  // nullptr: never used
    size_t size = 0;
    uint64_t hash = 0;  // compared first: most probes end without touching the id bytes
    static const char* removed_mark() {
      static const char mark = 0;
      return &mark;
    }
    static Slot of(std::string_view id, uint64_t h) {
      // An empty view may have no data pointer; any address but the two marks will do.
      static const char empty = 0;
      return {id.data() != nullptr ? id.data() : &empty, id.size(), h};
    }
    bool used() const { return data != nullptr && data != removed_mark(); }
    bool holds(std::string_view id, uint64_t h) const {
      return hash == h && used() && std::string_view(data, size) == id;
    }
  };

  static uint64_t hash(std::string_view id) { return std::hash<std::string_view>{}(id); }

  // The slot that holds `id`, else the first free slot of its probe run (a
  // removed slot is reused only when the id is not further along the run).
  size_t find(std::string_view id, uint64_t h) const {
    const size_t mask = slots_.size() - 1;
    size_t reusable = SIZE_MAX;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.data == nullptr) return reusable != SIZE_MAX ? reusable : i;
      if (s.data == Slot::removed_mark()) {
        if (reusable == SIZE_MAX) reusable = i;
      } else if (s.holds(id, h)) {
        return i;
      }
    }
  }

  void reserve(size_t n) {
    size_t capacity = 16;
    while (capacity < 2 * n + 2) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }
  // Rebuilds without removed slots, at a load of at most a third.
  void grow() {
    size_t capacity = slots_.empty() ? 16 : slots_.size();
    while ((count_ + 1) * 3 > capacity) capacity *= 2;
    rehash(capacity);
  }
  void rehash(size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    removed_ = 0;
    const size_t mask = capacity - 1;
    for (const Slot& s : old) {
      if (!s.used()) continue;
      size_t i = s.hash & mask;
      while (slots_[i].data != nullptr) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
  size_t removed_ = 0;
};

}  // namespace orvex::ops
