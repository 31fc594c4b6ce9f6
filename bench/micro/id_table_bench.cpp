// The request id table on a million id occurrences, about half of them repeats
// of an earlier id (as in a plan's keep lists): one intern() or find() at a
// time against the batched calls, with and without sizing the table up front.
//
//   cmake --build build-bench --target id_table_bench && build-bench/bench/micro/id_table_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "model/id_table.h"

namespace {

using orvex::model::IdNum;
using orvex::model::IdTable;

constexpr size_t kOccurrences = 1'000'000;

// The id texts in request order; `long_ids` gives ids past the 8 bytes an entry holds inline.
const std::vector<std::string>& occurrences(bool long_ids) {
  static std::vector<std::string> texts[2];
  std::vector<std::string>& out = texts[long_ids];
  if (out.empty()) {
    std::mt19937 rng(20);
    size_t distinct = 0;
    for (size_t i = 0; i < kOccurrences; ++i) {
      if (distinct > 0 && rng() % 2 == 0) {
        out.push_back(out[rng() % out.size()]);
      } else {
        out.push_back((long_ids ? "segment-0000-" : "s") + std::to_string(distinct++));
      }
    }
  }
  return out;
}

std::vector<std::string_view> views(bool long_ids) {
  const std::vector<std::string>& texts = occurrences(long_ids);
  return {texts.begin(), texts.end()};
}

// Interns every occurrence into a new table. Arguments: long ids; what to
// reserve first (0 nothing, 1 about the distinct ids: half the occurrences, 2
// one per occurrence: all a reader knows before interning); batched.
void BM_Intern(benchmark::State& state) {
  const std::vector<std::string_view> texts = views(state.range(0) != 0);
  const int64_t reserve = state.range(1);
  const bool batched = state.range(2) != 0;
  std::vector<IdNum> out(texts.size());
  for (auto _ : state) {
    IdTable table;
    if (reserve != 0) table.reserve(reserve == 1 ? texts.size() / 2 : texts.size());
    if (batched) {
      table.intern_batch(texts, out.data());
    } else {
      for (size_t k = 0; k < texts.size(); ++k) out[k] = table.intern(texts[k]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}

// Looks every occurrence up again in the filled table, in reverse order (so
// that no lookup follows the one that interned its id). Arguments: long ids; batched.
void BM_Find(benchmark::State& state) {
  std::vector<std::string_view> texts = views(state.range(0) != 0);
  const bool batched = state.range(1) != 0;
  IdTable table;
  for (std::string_view t : texts) table.intern(t);
  std::reverse(texts.begin(), texts.end());
  std::vector<std::optional<IdNum>> out(texts.size());
  for (auto _ : state) {
    if (batched) {
      table.find_batch(texts, out.data());
    } else {
      for (size_t k = 0; k < texts.size(); ++k) out[k] = table.find(texts[k]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}

BENCHMARK(BM_Intern)
    ->ArgNames({"long", "reserve", "batch"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find)
    ->ArgNames({"long", "batch"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
