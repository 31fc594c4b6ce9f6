// The request's id table: every distinct span-id text of one request, stored
// once and named by a dense number. Operations keep their sets, maps and lists
// of ids as these numbers (bit sets, arrays indexed by number), compare ids by
// number, and turn numbers back into text only for the reply.
//
// Texts are copied into blocks that never move or shrink while the table
// lives (texts of up to 8 bytes into their entry, itself in a block that never
// moves), so a view returned by text() stays valid however many ids are added
// later; no holder of an id needs a view at all, only its number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/dcheck.h"
#include "json/value.h"

namespace orvex::model {

// The number of one distinct span id text in its table: 0, 1, 2 … in order of
// first interning.
enum class IdNum : uint32_t {};
// The number of one distinct text of another kind (an edit plan's roles and
// strategies): a type of its own, so that it can never index span id structures.
enum class TextNum : uint32_t {};

// Returns the number as an index into arrays sized by its table.
template <typename Num>
requires std::is_enum_v<Num>
inline size_t index_of(Num id) {
  return static_cast<size_t>(id);
}

using IdList = std::vector<IdNum>;

template <typename Num>
class IdTableOf {
 public:
  IdTableOf();
  IdTableOf(const IdTableOf&) = delete;
  IdTableOf& operator=(const IdTableOf&) = delete;
  IdTableOf(IdTableOf&&) = default;
  IdTableOf& operator=(IdTableOf&&) = default;
  ~IdTableOf();

  // Returns the number of `text`, adding it when new. Hashes the text once.
  // Throws std::length_error past 2^32 - 1 distinct ids.
  Num intern(std::string_view text);
  // Writes to out[k] the number of texts[k], exactly as intern() called on each
  // text in turn would (new texts are numbered in that order), but hashes a
  // group of texts and fetches their slots and entries before resolving any, so
  // that the memory latency of one lookup hides behind the others'. Throws like
  // intern(); the texts before the one that failed are interned by then.
  void intern_batch(std::span<const std::string_view> texts, Num* out);
  // Makes room for `expected_ids` distinct ids in all, so that adding up to that
  // many never regrows the slots (call it with a count read from the request, so
  // the memory stays bounded by the request). Throws std::bad_alloc when the room
  // cannot be had.
  void reserve(size_t expected_ids);
  // Returns the number of `text`, or nullopt when it was never interned.
  std::optional<Num> find(std::string_view text) const;
  // Writes to out[k] what find(texts[k]) returns, fetching a group's slots and
  // entries before resolving any (as intern_batch does). Never fails.
  void find_batch(std::span<const std::string_view> texts, std::optional<Num>* out) const;

  // Returns the text of `id` (which must come from this table); valid while the table lives.
  std::string_view text(Num id) const {
    ORVEX_DCHECK(index_of(id) < size_);  // a number of this table
    return entry(index_of(id)).text();
  }
  // Returns how many distinct ids the table holds; every number is below it.
  size_t size() const { return size_; }
  // Returns how many distinct ids the table can hold before its slots regrow.
  size_t capacity() const { return slots_.size() / 2; }

 private:
  // One distinct id. A text of up to 8 bytes is kept inside the entry, so that a
  // lookup that finds it reads the slot and the entry and nothing else.
  struct Entry {
    static constexpr size_t kInline = 8;
    union {
      const char* data;
      char bytes[kInline];
    };
    uint32_t size;
    uint32_t hash;  // the low 32 bits of the text's hash, for cheap probes and rehashing

    std::string_view text() const { return {size <= kInline ? bytes : data, size}; }
  };
  // Entries live in blocks of a fixed count that never move.
  static constexpr size_t kEntryBlockBits = 12;
  static constexpr size_t kEntryBlock = size_t{1} << kEntryBlockBits;
  const Entry& entry(size_t i) const {
    return entry_blocks_[i >> kEntryBlockBits][i & (kEntryBlock - 1)];
  }
  // A slot is 0 when free, else 1 + the entry's index in its low index_bits_
  // bits (entries stay below half the slot count, so they fit), and above them
  // as many top bits of the text's hash as are left: a tag that lets a probe
  // pass other ids without reading their entries.
  using Slot = uint32_t;

  Slot index_mask() const { return index_bits_ >= 32 ? ~Slot{0} : (Slot{1} << index_bits_) - 1; }
  Slot tag_of(uint32_t hash) const {
    return index_bits_ >= 32 ? 0 : (hash >> index_bits_) << index_bits_;
  }

  // How many texts a batch hashes and fetches ahead of resolving them: enough
  // lookups in flight to cover a miss to memory, few enough for the line-fill
  // buffers and the first level cache.
  static constexpr size_t kBatch = 32;

  size_t probe(std::string_view text, uint64_t hash) const;
  // Returns the number slot `i` holds, or nullopt when it is free.
  std::optional<Num> number_at(size_t i) const {
    if (slots_[i] == 0) return std::nullopt;
    return Num{(slots_[i] & index_mask()) - 1};
  }
  // Hashes each text of a group (at most kBatch) into `hashes` and starts loading
  // the slot where its probe begins, then the entry that slot names.
  void prefetch(std::span<const std::string_view> texts, uint32_t* hashes) const;
  // Calls resolve(k, hash of texts[k]) for every k in order, a group at a time,
  // each group prefetched first.
  template <typename Resolve>
  void in_prefetched_groups(std::span<const std::string_view> texts, Resolve&& resolve) const;
  Num intern_hashed(std::string_view text, uint32_t hash);
  const char* store(std::string_view text);
  // Re-places every entry into 2^bits slots (more than there are now).
  void rehash(unsigned bits);

  std::vector<std::unique_ptr<Entry[]>> entry_blocks_;
  size_t size_ = 0;
  std::vector<Slot> slots_;
  unsigned index_bits_;  // log2 of the slot count
  // Text blocks: appended to, never moved or freed before the table.
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* block_end_ = nullptr;
  char* block_next_ = nullptr;
};

// The span ids of one request.
using IdTable = IdTableOf<IdNum>;
// Other texts stored once each: roles and strategies of an edit plan.
using TextTable = IdTableOf<TextNum>;
extern template class IdTableOf<IdNum>;
extern template class IdTableOf<TextNum>;

// A set of ids of one table: one bit per id number. Numbers never interned
// into the set read as absent, so it needs no size up front.
class IdBits {
 public:
  IdBits() = default;
  // Makes room for every number of `table` as it is now.
  explicit IdBits(const IdTable& table) : words_((table.size() + 63) / 64, 0) {}

  // Adds the id; returns false when it was there already.
  bool insert(IdNum id) {
    const size_t i = index_of(id);
    if (i / 64 >= words_.size()) words_.resize(i / 64 + 1, 0);
    uint64_t& w = words_[i / 64];
    const uint64_t bit = uint64_t{1} << (i % 64);
    if (w & bit) return false;
    w |= bit;
    ++count_;
    return true;
  }
  // Removes the id; returns false when it was not there.
  bool erase(IdNum id) {
    const size_t i = index_of(id);
    if (!contains(id)) return false;
    words_[i / 64] &= ~(uint64_t{1} << (i % 64));
    --count_;
    return true;
  }
  bool contains(IdNum id) const {
    const size_t i = index_of(id);
    return i / 64 < words_.size() && ((words_[i / 64] >> (i % 64)) & 1) != 0;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  std::vector<uint64_t> words_;
  size_t count_ = 0;
};

// A value for each id of one table, `T{}` (or the given default) for ids never set.
template <typename T>
class IdMap {
 public:
  explicit IdMap(T absent = T{}) : absent_(std::move(absent)) {}

  // Returns the value of `id` for writing, adding room for it when needed.
  T& operator[](IdNum id) {
    const size_t i = index_of(id);
    if (i >= values_.size()) values_.resize(i + 1, absent_);
    return values_[i];
  }
  // Returns the value of `id`, or the default when it was never set.
  const T& get(IdNum id) const {
    const size_t i = index_of(id);
    return i < values_.size() ? values_[i] : absent_;
  }

 private:
  T absent_;
  std::vector<T> values_;
};

// Returns the list without later repeats (first occurrences stay, in order).
IdList first_occurrences(const IdList& ids);
// Returns the set of the ids.
IdBits bits_of(const IdList& ids);
// Returns the ids' texts as a JSON array of strings.
json::Value id_array(const IdTable& table, const IdList& ids);

}  // namespace orvex::model
