// The request id table against two library hash maps of its kind, on the id
// mixes requests bring: short numeric-like ids ("s123") and long ones, about
// half repeats; a million distinct ids; and lookups mostly of ids never
// interned (a keep list of unknown ids). The library maps key views of texts
// held elsewhere and hash with XXH3; IdTable copies each new text into its own
// blocks, which the maps are spared here.
//
//   cmake --build build-bench --target id_map_bench && build-bench/bench/micro/id_map_bench
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <boost/unordered/unordered_flat_map.hpp>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "model/id_table.h"

namespace {

using orvex::model::IdNum;
using orvex::model::IdTable;

constexpr size_t kOccurrences = 1'000'000;

enum Mix : int64_t { kShort, kLong, kDistinct, kUnknown };

struct Xxh3 {
  using is_avalanching = void;  // Boost: the hash needs no further mixing
  size_t operator()(std::string_view s) const { return XXH3_64bits(s.data(), s.size()); }
};

// The id texts of a mix in request order: what is interned, and what is then looked up.
struct Texts {
  std::vector<std::string> interned;
  std::vector<std::string> looked_up;
};

const Texts& texts(Mix mix) {
  static Texts made[4];
  Texts& out = made[mix];
  if (!out.interned.empty()) return out;
  std::mt19937 rng(20);
  const std::string prefix = mix == kLong ? "segment-0000-" : "s";
  size_t distinct = 0;
  for (size_t i = 0; i < kOccurrences; ++i) {
    if ((mix == kShort || mix == kLong) && distinct > 0 && rng() % 2 == 0) {
      out.interned.push_back(out.interned[rng() % out.interned.size()]);
    } else {
      out.interned.push_back(prefix + std::to_string(distinct++));
    }
  }
  for (size_t i = 0; i < kOccurrences; ++i) {
    // Unknown lookups: nine in ten name an id never interned.
    const bool unknown = mix == kUnknown && rng() % 10 != 0;
    out.looked_up.push_back(unknown ? "u" + std::to_string(i)
                                    : out.interned[rng() % out.interned.size()]);
  }
  return out;
}

// Views of the texts of the mix a run is given, as the tables take them.
struct Views {
  std::vector<std::string_view> in;
  std::vector<std::string_view> look;

  explicit Views(const benchmark::State& state) {
    const Texts& t = texts(static_cast<Mix>(state.range(0)));
    in.assign(t.interned.begin(), t.interned.end());
    look.assign(t.looked_up.begin(), t.looked_up.end());
  }
  // Counts every text interned or looked up as one item.
  void count(benchmark::State& state) const {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (in.size() + look.size())));
  }
};

// Interns and finds through the request table's batched calls.
void run_id_table(IdTable& table, const Views& v, std::vector<IdNum>& numbers,
                  std::vector<std::optional<IdNum>>& found) {
  table.intern_batch(v.in, numbers.data());
  table.find_batch(v.look, found.data());
}

// Interns and finds one text at a time in a library map from text to number.
template <typename Map>
void run_map(Map& map, const Views& v, std::vector<uint32_t>& numbers,
             std::vector<std::optional<uint32_t>>& found) {
  for (size_t k = 0; k < v.in.size(); ++k) {
    numbers[k] = map.try_emplace(v.in[k], static_cast<uint32_t>(map.size())).first->second;
  }
  for (size_t k = 0; k < v.look.size(); ++k) {
    const auto it = map.find(v.look[k]);
    found[k] = it == map.end() ? std::nullopt : std::optional<uint32_t>(it->second);
  }
}

// Interns a mix's texts into a new table sized for half of them (about the
// distinct ids), then looks its lookups up. Argument: the mix.
template <typename Table, typename Num, auto kRun>
void BM_Table(benchmark::State& state) {
  const Views v(state);
  std::vector<Num> numbers(v.in.size());
  std::vector<std::optional<Num>> found(v.look.size());
  for (auto _ : state) {
    Table table;
    table.reserve(v.in.size() / 2);
    kRun(table, v, numbers, found);
    benchmark::DoNotOptimize(found.data());
  }
  v.count(state);
}

using BoostMap = boost::unordered_flat_map<std::string_view, uint32_t, Xxh3>;
using AbslMap = absl::flat_hash_map<std::string_view, uint32_t, Xxh3>;

BENCHMARK(BM_Table<IdTable, IdNum, run_id_table>)
    ->ArgName("mix")
    ->DenseRange(kShort, kUnknown)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table<BoostMap, uint32_t, run_map<BoostMap>>)
    ->ArgName("mix")
    ->DenseRange(kShort, kUnknown)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table<AbslMap, uint32_t, run_map<AbslMap>>)
    ->ArgName("mix")
    ->DenseRange(kShort, kUnknown)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
