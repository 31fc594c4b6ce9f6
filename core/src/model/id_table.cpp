#include "model/id_table.h"

#include <sys/random.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

// Header only: the hash inlines into the probes, and nothing is linked.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace orvex::model {
namespace {

// Text blocks start at 64 KiB: a million short ids take a few hundred blocks.
constexpr size_t kBlockBytes = 64 * 1024;

// Returns this process's hash seed, drawn once. Probing is linear, so with a hash anyone
// can compute a request could name ids that all share a slot run and make every lookup
// walk it; a seed it cannot know keeps runs short. Ids are numbered in the order they are
// first met, so the seed never shows in a reply.
uint64_t hash_seed() {
  static const uint64_t seed = [] {
    uint64_t drawn = 0;
    if (::getrandom(&drawn, sizeof drawn, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof drawn)) {
      // No entropy yet (early boot): the address layout is still unknown to a request.
      drawn = reinterpret_cast<uintptr_t>(&drawn) ^ reinterpret_cast<uintptr_t>(&hash_seed);
    }
    return drawn;
  }();
  return seed;
}

// Slots are placed by the low 32 hash bits so that growing never rehashes a text. XXH3
// hashes the short ids of a request in a few instructions, without a call into the
// standard library's byte hash.
uint32_t hash_of(std::string_view text) {
  return static_cast<uint32_t>(XXH3_64bits_withSeed(text.data(), text.size(), hash_seed()));
}

}  // namespace

template <typename Num>
IdTableOf<Num>::IdTableOf() : slots_(16, 0), index_bits_(4) {}
template <typename Num>
IdTableOf<Num>::~IdTableOf() = default;

template <typename Num>
size_t IdTableOf<Num>::probe(std::string_view text, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  const auto h32 = static_cast<uint32_t>(hash);
  const Slot tag = tag_of(h32);
  const Slot mask_of_index = index_mask();
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot s = slots_[i];
    if (s == 0) return i;
    // The tag rejects nearly every other id without reading its entry.
    if ((s & ~mask_of_index) != tag) continue;
    const Entry& e = entry((s & mask_of_index) - 1);
    if (e.hash == h32 && e.text() == text) return i;
  }
}

template <typename Num>
const char* IdTableOf<Num>::store(std::string_view text) {
  if (text.empty()) return "";
  if (static_cast<size_t>(block_end_ - block_next_) < text.size()) {
    const size_t bytes = std::max(kBlockBytes, text.size());
    blocks_.push_back(std::make_unique<char[]>(bytes));
    block_next_ = blocks_.back().get();
    block_end_ = block_next_ + bytes;
  }
  char* at = block_next_;
  std::memcpy(at, text.data(), text.size());
  block_next_ += text.size();
  return at;
}

template <typename Num>
void IdTableOf<Num>::prefetch(std::span<const std::string_view> texts, uint32_t* hashes) const {
  const size_t mask = slots_.size() - 1;
  for (size_t k = 0; k < texts.size(); ++k) {
    hashes[k] = hash_of(texts[k]);
    __builtin_prefetch(&slots_[hashes[k] & mask]);
  }
  // The slots are on their way; reading them now waits for all at once, and the
  // entries of those whose tag matches (nearly always the id itself) follow.
  const Slot mask_of_index = index_mask();
  for (size_t k = 0; k < texts.size(); ++k) {
    const Slot s = slots_[hashes[k] & mask];
    if (s != 0 && (s & ~mask_of_index) == tag_of(hashes[k])) {
      __builtin_prefetch(&entry((s & mask_of_index) - 1));
    }
  }
}

template <typename Num>
void IdTableOf<Num>::rehash(unsigned bits) {
  std::vector<Slot> bigger(size_t{1} << bits, 0);
  index_bits_ = bits;
  const size_t mask = bigger.size() - 1;
  for (size_t k = 0; k < size_; ++k) {
    // Only the stored low hash bits place an entry: the table size stays below 2^32.
    const uint32_t hash = entry(k).hash;
    size_t i = hash & mask;
    while (bigger[i] != 0) i = (i + 1) & mask;
    bigger[i] = tag_of(hash) | static_cast<Slot>(k + 1);
  }
  slots_.swap(bigger);
}

template <typename Num>
Num IdTableOf<Num>::intern(std::string_view text) {
  return intern_hashed(text, hash_of(text));
}

template <typename Num>
template <typename Resolve>
void IdTableOf<Num>::in_prefetched_groups(std::span<const std::string_view> texts,
                                          Resolve&& resolve) const {
  uint32_t hashes[kBatch];
  for (size_t done = 0; done < texts.size(); done += kBatch) {
    const size_t n = std::min(kBatch, texts.size() - done);
    prefetch(texts.subspan(done, n), hashes);
    for (size_t k = 0; k < n; ++k) resolve(done + k, hashes[k]);
  }
}

template <typename Num>
void IdTableOf<Num>::intern_batch(std::span<const std::string_view> texts, Num* out) {
  in_prefetched_groups(texts,
                       [&](size_t k, uint32_t hash) { out[k] = intern_hashed(texts[k], hash); });
}

template <typename Num>
void IdTableOf<Num>::find_batch(std::span<const std::string_view> texts,
                                std::optional<Num>* out) const {
  in_prefetched_groups(texts,
                       [&](size_t k, uint32_t hash) { out[k] = number_at(probe(texts[k], hash)); });
}

template <typename Num>
void IdTableOf<Num>::reserve(size_t expected_ids) {
  // At most half full (as intern keeps it), for no more ids than a table can number.
  const size_t ids = std::min<size_t>(expected_ids, UINT32_MAX - 1);
  unsigned bits = index_bits_;
  while ((size_t{1} << bits) < 2 * ids) ++bits;
  if (bits > index_bits_) rehash(bits);
  entry_blocks_.reserve((ids + kEntryBlock - 1) / kEntryBlock);
}

template <typename Num>
Num IdTableOf<Num>::intern_hashed(std::string_view text, uint32_t hash) {
  if (text.size() > UINT32_MAX) throw std::length_error("id text too long");
  size_t i = probe(text, hash);
  if (const std::optional<Num> known = number_at(i)) return *known;
  if (size_ >= UINT32_MAX - 1) throw std::length_error("too many distinct ids");
  // At most half full: short probe runs.
  if ((size_ + 1) * 2 > slots_.size()) {
    rehash(index_bits_ + 1);
    i = probe(text, hash);
  }
  if (size_ % kEntryBlock == 0) entry_blocks_.push_back(std::make_unique<Entry[]>(kEntryBlock));
  Entry& e = entry_blocks_.back()[size_ % kEntryBlock];
  if (text.size() <= Entry::kInline) {
    if (!text.empty()) std::memcpy(e.bytes, text.data(), text.size());
  } else {
    e.data = store(text);
  }
  e.size = static_cast<uint32_t>(text.size());
  e.hash = hash;
  ++size_;
  slots_[i] = tag_of(hash) | static_cast<Slot>(size_);
  return Num{static_cast<uint32_t>(size_ - 1)};
}

template <typename Num>
std::optional<Num> IdTableOf<Num>::find(std::string_view text) const {
  return number_at(probe(text, hash_of(text)));
}

IdBits bits_of(const IdList& ids) {
  IdBits out;
  for (IdNum id : ids) out.insert(id);
  return out;
}

IdList first_occurrences(const IdList& ids) {
  IdList out;
  IdBits seen;
  for (IdNum id : ids) {
    if (seen.insert(id)) out.push_back(id);
  }
  return out;
}

json::Value id_array(const IdTable& table, const IdList& ids) {
  json::Array out;
  out.reserve(ids.size());
  for (IdNum id : ids) out.emplace_back(table.text(id));
  return out;
}

template class IdTableOf<IdNum>;
template class IdTableOf<TextNum>;

}  // namespace orvex::model
