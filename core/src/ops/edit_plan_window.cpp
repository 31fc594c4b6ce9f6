#include "ops/edit_plan_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvex::ops {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Spans per block: a query scans at most two blocks span by span, and the
// tables over blocks take 1/64 of the memory of tables over spans.
constexpr size_t kBlock = 64;

double nan_as_inf(double x) {
  return std::isnan(x) ? kInf : x;
}

// Builds the sparse table of `combine` over the blocks of `values` (NaN read as +infinity).
template <typename Combine>
std::vector<std::vector<double>> block_table(const std::vector<double>& values, Combine combine) {
  std::vector<double> blocks((values.size() + kBlock - 1) / kBlock);
  for (size_t b = 0; b < blocks.size(); ++b) {
    const size_t hi = std::min(values.size(), (b + 1) * kBlock);
    double acc = nan_as_inf(values[b * kBlock]);
    for (size_t k = b * kBlock + 1; k < hi; ++k) acc = combine(acc, nan_as_inf(values[k]));
    blocks[b] = acc;
  }
  std::vector<std::vector<double>> levels;
  levels.push_back(std::move(blocks));
  for (size_t width = 2; width <= levels[0].size(); width *= 2) {
    const std::vector<double>& prev = levels.back();
    std::vector<double> next(levels[0].size() - width + 1);
    for (size_t k = 0; k < next.size(); ++k) next[k] = combine(prev[k], prev[k + width / 2]);
    levels.push_back(std::move(next));
  }
  return levels;
}

}  // namespace

// Why the tables are exact: with s = start(anchor), "stop growing forward" is
// !(target > e - s), which is monotone non-decreasing in e (also for infinite or
// NaN s), and a NaN e stops it exactly as +inf does. With e = end(hi), "stop
// growing backward" is target <= e - x, monotone non-increasing in x, and a NaN x
// never stops it, exactly as +inf. So a block whose maximum end (minimum start)
// fails the test holds no index that passes, and a binary descent over the
// blocks finds the first block that holds one.
CompressWindowFinder::CompressWindowFinder(std::vector<double> starts, std::vector<double> ends)
    : starts_(std::move(starts)), ends_(std::move(ends)) {
  block_max_end_ = block_table(ends_, [](double a, double b) { return std::max(a, b); });
  block_min_start_ = block_table(starts_, [](double a, double b) { return std::min(a, b); });
}

// Returns the first index k >= from where growing forward stops, or size().
size_t CompressWindowFinder::first_forward_stop(size_t from, double s, double target) const {
  auto stops = [&](double e) { return !(target > e - s); };
  const size_t n = size();
  size_t k = from;
  for (; k < n && k % kBlock != 0; ++k) {
    if (stops(ends_[k])) return k;
  }
  if (k >= n) return n;
  const size_t blocks = block_max_end_[0].size();
  size_t b = k / kBlock;  // first block not yet known to keep growing
  for (size_t j = block_max_end_.size(); j-- > 0;) {
    const size_t width = size_t{1} << j;
    if (b + width <= blocks && !stops(block_max_end_[j][b])) b += width;
  }
  for (k = b * kBlock; k < std::min(n, (b + 1) * kBlock); ++k) {
    if (stops(ends_[k])) return k;
  }
  return n;
}

// Returns the last index k < below where growing backward stops, or 0 when none does.
size_t CompressWindowFinder::last_backward_stop(size_t below, double e, double target) const {
  auto stops = [&](double x) { return target <= e - x; };
  size_t k = below;
  for (; k > 0 && k % kBlock != 0; --k) {
    if (stops(starts_[k - 1])) return k - 1;
  }
  size_t b = k / kBlock;  // one past the lowest block known to keep growing
  for (size_t j = block_min_start_.size(); j-- > 0;) {
    const size_t width = size_t{1} << j;
    if (b >= width && !stops(block_min_start_[j][b - width])) b -= width;
  }
  if (b == 0) return 0;
  for (k = b * kBlock; k > (b - 1) * kBlock; --k) {
    if (stops(starts_[k - 1])) return k - 1;
  }
  return 0;
}

SpanRange CompressWindowFinder::window(size_t anchor, double target) const {
  const size_t n = size();
  const double s = starts_[anchor];
  SpanRange r{anchor, anchor};
  double length = ends_[anchor] - s;
  if (target > length && anchor + 1 < n) {
    r.hi = std::min(first_forward_stop(anchor + 1, s, target), n - 1);
    length = ends_[r.hi] - s;
  }
  if (anchor > 0 && length < target) r.lo = last_backward_stop(anchor, ends_[r.hi], target);
  return r;
}

}  // namespace orvex::ops
