#include "ops/edit_plan_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace orvex::ops {
namespace {

using model::IdList;
using model::IdNum;

// The move spelled out on a plain list: erase the id, insert it at the clamped index.
void literal_move(IdList& order, IdNum id, int64_t position) {
  order.erase(std::find(order.begin(), order.end(), id));
  const auto at = std::clamp<int64_t>(position, 0, static_cast<int64_t>(order.size()));
  order.insert(order.begin() + at, id);
}

IdList numbers(size_t n, uint32_t from = 0) {
  IdList out;
  for (size_t k = 0; k < n; ++k) out.push_back(IdNum{static_cast<uint32_t>(from + k)});
  return out;
}

TEST(MoveOrder, MatchesTheListAlgorithmOnRandomMoves) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 200; ++trial) {
    const size_t n = 1 + rng() % (trial < 100 ? 8 : 300);
    // Ids need not be 0..n-1 nor sorted: numbers from 5 up, shuffled.
    IdList order = numbers(n, 5);
    std::shuffle(order.begin(), order.end(), rng);
    MoveOrder tree(order);
    for (size_t m = rng() % (4 * n + 1); m > 0; --m) {
      const IdNum id = order[rng() % n];
      // Positions before the start, inside and past the end.
      const int64_t position = static_cast<int64_t>(rng() % (n + 6)) - 3;
      literal_move(order, id, position);
      tree.move(id, position);
    }
    ASSERT_EQ(tree.ids(), order) << "trial " << trial;
  }
}

// Shapes that make a naive tree degenerate: every move to the front, to the
// back, or the same id moved again and again.
TEST(MoveOrder, MatchesTheListAlgorithmOnSkewedMoves) {
  constexpr size_t kN = 2000;
  for (int shape = 0; shape < 4; ++shape) {
    IdList order = numbers(kN);
    MoveOrder tree(order);
    for (size_t m = 0; m < 3 * kN; ++m) {
      const IdNum id = shape == 2 ? IdNum{7} : order[(m * 7919) % kN];
      const int64_t position = shape == 0   ? 0
                               : shape == 1 ? INT64_MAX
                               : shape == 2 ? static_cast<int64_t>(m % kN)
                                            : static_cast<int64_t>(kN - 1 - m % kN);
      literal_move(order, id, position);
      tree.move(id, position);
    }
    ASSERT_EQ(tree.ids(), order) << "shape " << shape;
  }
}

TEST(MoveOrder, SingleIdAndMembership) {
  MoveOrder one(IdList{IdNum{3}});
  one.move(IdNum{3}, 5);
  EXPECT_EQ(one.ids(), IdList{IdNum{3}});
  EXPECT_TRUE(one.contains(IdNum{3}));
  EXPECT_FALSE(one.contains(IdNum{2}));
  EXPECT_FALSE(one.contains(IdNum{4}));
  EXPECT_EQ(MoveOrder(IdList{}).ids(), IdList{});
}

#if defined(ORVEX_CHECKS)
TEST(MoveOrder, RepeatedOrUnknownIdsAreCaught) {
  EXPECT_DEATH(MoveOrder(IdList{IdNum{1}, IdNum{2}, IdNum{1}}),
               "check failed: node_of_.get\\(order\\[k\\]\\) == kNone");
  MoveOrder tree(numbers(3));
  EXPECT_DEATH(tree.move(IdNum{9}, 0), "check failed: contains\\(id\\)");
}
#endif

}  // namespace
}  // namespace orvex::ops
