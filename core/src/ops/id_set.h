// A set of span ids for membership tests over lists of a million ids. One flat
// table of 8-byte slots, probed linearly. An id of up to 7 bytes (nearly all of
// them) is its own slot, so a test reads one cache line and nothing else; a
// longer one is kept as a view, in insertion order, and its slot holds part of
// its hash and the view's position. The strings of long ids must outlive the
// set and must not move (reserve a vector before adding to it).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string_view>
#include <vector>

namespace orvex::ops {

// Inline ids are laid out by memcpy with the mark in the top byte.
static_assert(std::endian::native == std::endian::little);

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
    const Probe p = probe_of(id);
    return holds(slots_[find(id, p)], id, p);
  }
  // Adds the id; false when it was there already.
  bool insert(std::string_view id) {
    if ((count_ + removed_ + 1) * 3 > slots_.size() * 2) grow();
    const Probe p = probe_of(id);
    const size_t i = find(id, p);
    if (holds(slots_[i], id, p)) return false;
    if (slots_[i] == kRemoved) --removed_;
    uint64_t slot = p.slot;
    if (id.size() > kInline) {
      slot |= views_.size();
      views_.push_back(id);
    }
    slots_[i] = slot;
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
    const Probe p = probe_of(id);
    const size_t i = find(id, p);
    if (!holds(slots_[i], id, p)) return false;
    slots_[i] = kRemoved;
    --count_;
    ++removed_;
    return true;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Makes room for `n` ids in all without growing.
  void reserve(size_t n) {
    // At most two thirds full: short probe runs, about two slots per id.
    size_t capacity = 16;
    while (capacity * 2 < 3 * n + 3) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }

 private:
  // A slot is 0 (never used), kRemoved, an inline id (top byte 0x80 | length,
  // then the id's bytes), or a long id (top byte kLongMark, 24 bits of its
  // hash, then the position of its view).
  static constexpr size_t kInline = 7;
  static constexpr uint64_t kRemoved = ~uint64_t{0};
  static constexpr uint64_t kInlineMark = 0x80;
  static constexpr uint64_t kLongMark = 0x40;
  static constexpr uint64_t kPositionMask = 0xFFFFFFFF;

  // What a probe compares, and where it starts.
  struct Probe {
    uint64_t slot;  // the whole slot of an inline id; the mark and hash bits of a long one
    uint64_t hash;
  };

  static uint64_t hash(std::string_view id) { return std::hash<std::string_view>{}(id); }
  static bool is_long(uint64_t slot) { return (slot >> 56) == kLongMark; }
  static Probe probe_of(std::string_view id) {
    const uint64_t h = hash(id);
    if (id.size() <= kInline) {
      uint64_t bytes = 0;
      if (!id.empty()) std::memcpy(&bytes, id.data(), id.size());  // little end first
      return {((kInlineMark | id.size()) << 56) | bytes, h};
    }
    return {(kLongMark << 56) | ((h >> 40) << 32), h};
  }
  bool holds(uint64_t slot, std::string_view id, const Probe& p) const {
    if (!is_long(p.slot)) return slot == p.slot;
    return (slot & ~kPositionMask) == p.slot && views_[slot & kPositionMask] == id;
  }
  static bool used(uint64_t slot) { return slot != 0 && slot != kRemoved; }
  // The id of a used slot.
  std::string_view id_of(const uint64_t& slot) const {
    if (is_long(slot)) return views_[slot & kPositionMask];
    return {reinterpret_cast<const char*>(&slot), static_cast<size_t>((slot >> 56) & 0x7F)};
  }

  // The slot that holds `id`, else the first free slot of its probe run (a
  // removed slot is reused only when the id is not further along the run).
  size_t find(std::string_view id, const Probe& p) const {
    const size_t mask = slots_.size() - 1;
    size_t reusable = SIZE_MAX;
    for (size_t i = p.hash & mask;; i = (i + 1) & mask) {
      const uint64_t s = slots_[i];
      if (s == 0) return reusable != SIZE_MAX ? reusable : i;
      if (s == kRemoved) {
        if (reusable == SIZE_MAX) reusable = i;
      } else if (holds(s, id, p)) {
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
    if (removed_ > 0) old_views.swap(views_);
    slots_.assign(capacity, 0);
    removed_ = 0;
    const size_t mask = capacity - 1;
    for (uint64_t s : old) {
      if (!used(s)) continue;
      if (is_long(s) && !old_views.empty()) {
        const std::string_view view = old_views[s & kPositionMask];
        s = (s & ~kPositionMask) | views_.size();
        views_.push_back(view);
      }
      size_t i = hash(id_of(s)) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<std::string_view> views_;
  std::vector<uint64_t> slots_;
  size_t count_ = 0;
  size_t removed_ = 0;
};

}  // namespace orvex::ops
