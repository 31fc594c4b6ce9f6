// A set of span ids for membership tests over lists of a million ids. The ids
// are kept as views in insertion order; the table holds 8-byte slots (part of
// the hash and the view's position), probed linearly, so a test costs one or
// two cache lines and a million ids take about 32 bytes each. The strings the
// set was given must outlive it and must not move (reserve a vector before
// adding to it).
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
    return holds(slots_[find(id, h)], id, h);
  }
  // Adds the id; false when it was there already.
  bool insert(std::string_view id) {
    if ((count_ + removed_ + 1) * 3 > slots_.size() * 2) grow();
    const uint64_t h = hash(id);
    const size_t i = find(id, h);
    if (holds(slots_[i], id, h)) return false;
    if (slots_[i] == kRemoved) --removed_;
    slots_[i] = slot_of(h, views_.size());
    views_.push_back(id);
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
    const size_t i = find(id, h);
    if (!holds(slots_[i], id, h)) return false;
    slots_[i] = kRemoved;
    --count_;
    ++removed_;
    return true;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Makes room for `n` ids in all without growing.
  void reserve(size_t n) {
    views_.reserve(n);
    // At most two thirds full: short probe runs, and about two slots per id.
    size_t capacity = 16;
    while (capacity * 2 < 3 * n + 3) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }

 private:
  // A slot: 0 never used, kRemoved, else the high half of the hash above the
  // position of the view plus one.
  static constexpr uint64_t kRemoved = ~uint64_t{0};
  static constexpr uint64_t kHashMask = ~uint64_t{0} << 32;

  static uint64_t hash(std::string_view id) { return std::hash<std::string_view>{}(id); }
  static uint64_t slot_of(uint64_t h, size_t position) {
    return (h & kHashMask) | static_cast<uint64_t>(position + 1);
  }
  static bool used(uint64_t slot) { return slot != 0 && slot != kRemoved; }
  bool holds(uint64_t slot, std::string_view id, uint64_t h) const {
    // Most probes end on the hash bits without touching the id bytes.
    return used(slot) && (slot & kHashMask) == (h & kHashMask) &&
           views_[(slot & ~kHashMask) - 1] == id;
  }

  // The slot that holds `id`, else the first free slot of its probe run (a
  // removed slot is reused only when the id is not further along the run).
  size_t find(std::string_view id, uint64_t h) const {
    const size_t mask = slots_.size() - 1;
    size_t reusable = SIZE_MAX;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const uint64_t s = slots_[i];
      if (s == 0) return reusable != SIZE_MAX ? reusable : i;
      if (s == kRemoved) {
        if (reusable == SIZE_MAX) reusable = i;
      } else if (holds(s, id, h)) {
        return i;
      }
    }
  }

  // Rebuilds without removed slots (and their views), at a load of at most a third.
  void grow() {
    size_t capacity = slots_.empty() ? 16 : slots_.size();
    while ((count_ + 1) * 3 > capacity) capacity *= 2;
    rehash(capacity);
  }
  void rehash(size_t capacity) {
    std::vector<uint64_t> old = std::move(slots_);
    std::vector<std::string_view> old_views;
    if (removed_ > 0) {
      old_views = std::move(views_);
      views_.clear();
      views_.reserve(count_);
    }
    slots_.assign(capacity, 0);
    removed_ = 0;
    const size_t mask = capacity - 1;
    for (uint64_t s : old) {
      if (!used(s)) continue;
      uint64_t moved = s;
      if (!old_views.empty()) {
        moved = (s & kHashMask) | static_cast<uint64_t>(views_.size() + 1);
        views_.push_back(old_views[(s & ~kHashMask) - 1]);
      }
      // The low bits of the hash are gone; the view gives them back.
      const std::string_view id = views_[(moved & ~kHashMask) - 1];
      size_t i = hash(id) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = moved;
    }
  }

  std::vector<std::string_view> views_;
  std::vector<uint64_t> slots_;
  size_t count_ = 0;
  size_t removed_ = 0;
};

}  // namespace orvex::ops
