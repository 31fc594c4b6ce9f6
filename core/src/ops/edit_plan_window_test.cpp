#include "ops/edit_plan_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace orvex::ops {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The growth rules spelled out step by step, one span at a time.
SpanRange literal_window(const std::vector<double>& starts, const std::vector<double>& ends,
                         size_t i, double target) {
  size_t lo = i, hi = i;
  double length = ends[i] - starts[i];
  while (target > length && hi + 1 < ends.size()) {
    ++hi;
    length = ends[hi] - starts[i];
  }
  if (i > 0 && length < target) {
    do {
      --lo;
      length = ends[hi] - starts[lo];
    } while (!(target <= length) && lo != 0);
  }
  return {lo, hi};
}

TEST(CompressWindow, TenSecondSpans) {
  std::vector<double> starts, ends;
  for (int k = 0; k < 7; ++k) {
    starts.push_back(10.0 * k);
    ends.push_back(10.0 * k + 10);
  }
  const CompressWindowFinder finder(starts, ends);
  struct Case {
    size_t anchor;
    double target;
    size_t lo, hi;
  };
  const Case cases[] = {
      {2, 25, 2, 4},   // forward until 30 >= 25
      {2, 10, 2, 2},   // the anchor alone is long enough
      {6, 25, 4, 6},   // last span: backward only
      {5, 35, 3, 6},   // forward to the end (20), then backward to 40
      {0, 1e9, 0, 6},  // never long enough: the whole transcript
      {3, 1e9, 0, 6},
  };
  for (const Case& c : cases) {
    const SpanRange r = finder.window(c.anchor, c.target);
    EXPECT_EQ(r.lo, c.lo) << c.anchor << " " << c.target;
    EXPECT_EQ(r.hi, c.hi) << c.anchor << " " << c.target;
  }
}

// Random times with NaN and infinities mixed in, on transcripts short and long
// enough to span many blocks: the fast search must agree with the literal
// rules for every anchor and target.
TEST(CompressWindow, AgreesWithLiteralRules) {
  std::mt19937 rng(20261213);
  const double specials[] = {kNaN, kInf, -kInf};
  for (int trial = 0; trial < 400; ++trial) {
    const size_t n = 1 + rng() % (trial < 300 ? 40 : 700);
    std::vector<double> starts(n), ends(n);
    double t = 0;
    for (size_t k = 0; k < n; ++k) {
      t += static_cast<double>(rng() % 7);
      starts[k] = t + static_cast<double>(rng() % 3) - 1;  // sometimes out of order
      ends[k] = t + static_cast<double>(rng() % 15) - 2;   // sometimes before its start
      if (trial % 3 == 0 && rng() % 6 == 0) starts[k] = specials[rng() % 3];
      if (trial % 3 == 0 && rng() % 6 == 0) ends[k] = specials[rng() % 3];
    }
    const CompressWindowFinder finder(starts, ends);
    for (size_t i = 0; i < n; ++i) {
      for (double target : {2.0, 5.0, 13.0, 40.0, 300.0, 1e9}) {
        const SpanRange want = literal_window(starts, ends, i, target);
        const SpanRange got = finder.window(i, target);
        ASSERT_EQ(got.lo, want.lo) << "trial " << trial << " anchor " << i << " target " << target;
        ASSERT_EQ(got.hi, want.hi) << "trial " << trial << " anchor " << i << " target " << target;
      }
    }
  }
}

}  // namespace
}  // namespace orvex::ops
