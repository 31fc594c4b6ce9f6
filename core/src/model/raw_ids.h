// Span ids read where they stand in the request: interning and finding the id
// text of a request value, one at a time or a batch at a time. A batch hashes
// and fetches many ids' table slots before resolving any, so that the memory
// latency of one lookup hides behind the others'; numbers still come out in
// the order the ids were read.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/white_space.h"
#include "json/convert.h"
#include "json/raw.h"
#include "model/id_table.h"

namespace orvex::model {

// Returns the number of an id value's text (see json::id_text), adding it when new.
IdNum intern_raw(IdTable& table, const json::Raw& id);
// Returns the number of an id value's text, or nullopt when it was never interned.
std::optional<IdNum> find_raw(const IdTable& table, const json::Raw& id);
// Returns the numbers of the elements of `list` (an array of id values) in order,
// repeats included; [] when `list` is absent or not an array.
IdList intern_raw_list(IdTable& table, const json::Raw& list);

// Gathers id texts into batches; `Resolve` turns a full batch into results
// (interning or finding) and hands each, in order and with the payload it was
// added with, to `Sink`: sink(result), or sink(result, payload) when there is one.
template <typename Result, typename Resolve, typename Sink, typename Payload = std::nullptr_t>
class IdBatch {
 public:
  static constexpr size_t kSize = 64;

  IdBatch(Resolve resolve, Sink sink) : resolve_(std::move(resolve)), sink_(std::move(sink)) {}
  IdBatch(const IdBatch&) = delete;
  IdBatch& operator=(const IdBatch&) = delete;

  // Adds the id text of a request value (see json::id_text).
  void add(const json::Raw& id, Payload payload = {}) {
    if (id.is_string() && id.text().find('\\') == std::string_view::npos) {
      // Most ids are plain strings: their text is viewed in the request itself.
      texts_[size_] = id.text().substr(1, id.text().size() - 2);
    } else {
      texts_[size_] = json::id_text(id, owned_[size_]);
    }
    push(payload);
  }
  // Adds the id-list coercion of a request value (json::coerced_id, trimmed);
  // nothing when that is empty (null, or a string of white space only).
  void add_coerced(const json::Raw& id, Payload payload = {}) {
    std::string_view text;
    if (id.is_string() && id.text().find('\\') == std::string_view::npos) {
      text = base::trim(id.text().substr(1, id.text().size() - 2));
    } else {
      text = json::coerced_id(id, owned_[size_]);
    }
    if (text.empty()) return;
    texts_[size_] = text;
    push(payload);
  }
  // Adds a text that stays valid until the next flush.
  void add_text(std::string_view text, Payload payload = {}) {
    texts_[size_] = text;
    push(payload);
  }
  // Resolves what is gathered and hands the results on; call once the ids are read.
  void flush() {
    if (size_ == 0) return;
    resolve_(std::span<const std::string_view>(texts_.data(), size_), results_.data());
    const size_t n = size_;
    size_ = 0;
    for (size_t k = 0; k < n; ++k) {
      if constexpr (std::is_same_v<Payload, std::nullptr_t>) {
        sink_(results_[k]);
      } else {
        sink_(results_[k], payloads_[k]);
      }
    }
  }

 private:
  void push(Payload payload) {
    payloads_[size_] = std::move(payload);
    if (++size_ == kSize) flush();
  }

  Resolve resolve_;
  Sink sink_;
  std::array<std::string_view, kSize> texts_;
  std::array<std::string, kSize> owned_;  // texts made for ids that are no plain string
  std::array<Result, kSize> results_;
  std::array<Payload, kSize> payloads_;
  size_t size_ = 0;
};

// Returns a batch that interns into `table` and hands each number to
// `sink(IdNum)`, or to `sink(IdNum, Payload)`.
template <typename Payload = std::nullptr_t, typename Sink>
auto interning_batch(IdTable& table, Sink sink) {
  auto resolve = [&table](std::span<const std::string_view> texts, IdNum* out) {
    table.intern_batch(texts, out);
  };
  return IdBatch<IdNum, decltype(resolve), Sink, Payload>(resolve, std::move(sink));
}

// Returns a batch that finds ids in `table` and hands each to
// `sink(std::optional<IdNum>)`, or to `sink(std::optional<IdNum>, Payload)`.
template <typename Payload = std::nullptr_t, typename Sink>
auto finding_batch(const IdTable& table, Sink sink) {
  auto resolve = [&table](std::span<const std::string_view> texts, std::optional<IdNum>* out) {
    table.find_batch(texts, out);
  };
  return IdBatch<std::optional<IdNum>, decltype(resolve), Sink, Payload>(resolve, std::move(sink));
}

}  // namespace orvex::model
