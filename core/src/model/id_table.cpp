#include "model/id_table.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "json/writer.h"

namespace orvex::model {
namespace {

// Text blocks start at 64 KiB: a million short ids take a few hundred blocks.
constexpr size_t kBlockBytes = 64 * 1024;

uint64_t hash_of(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

}  // namespace

IdTable::IdTable() : slots_(16, 0), index_bits_(4) {}
IdTable::~IdTable() = default;

size_t IdTable::probe(std::string_view text, uint64_t hash) const {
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

const char* IdTable::store(std::string_view text) {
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

void IdTable::grow() {
  std::vector<Slot> bigger(slots_.size() * 2, 0);
  ++index_bits_;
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

IdNum IdTable::intern(std::string_view text) {
  if (text.size() > UINT32_MAX) throw std::length_error("id text too long");
  // Slots are placed by the low 32 hash bits so that growing never rehashes a text.
  const uint64_t hash = hash_of(text) & 0xFFFFFFFFu;
  size_t i = probe(text, hash);
  if (slots_[i] != 0) return IdNum{(slots_[i] & index_mask()) - 1};
  if (size_ >= UINT32_MAX - 1) throw std::length_error("too many distinct ids");
  // At most half full: short probe runs.
  if ((size_ + 1) * 2 > slots_.size()) {
    grow();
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
  e.hash = static_cast<uint32_t>(hash);
  ++size_;
  slots_[i] = tag_of(static_cast<uint32_t>(hash)) | static_cast<Slot>(size_);
  return IdNum{static_cast<uint32_t>(size_ - 1)};
}

IdNum IdTable::intern_value(const json::Value& id) {
  if (id.is_string()) return intern(id.as_string());
  return intern(json::write(id));
}

std::optional<IdNum> IdTable::find(std::string_view text) const {
  const size_t i = probe(text, hash_of(text) & 0xFFFFFFFFu);
  if (slots_[i] == 0) return std::nullopt;
  return IdNum{(slots_[i] & index_mask()) - 1};
}

std::optional<IdNum> IdTable::find_value(const json::Value& id) const {
  if (id.is_string()) return find(id.as_string());
  return find(json::write(id));
}

IdList intern_list(IdTable& table, const json::Value* list) {
  IdList out;
  if (list == nullptr || !list->is_array()) return out;
  out.reserve(list->as_array().size());
  for (const json::Value& id : list->as_array()) out.push_back(table.intern_value(id));
  return out;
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

}  // namespace orvex::model
