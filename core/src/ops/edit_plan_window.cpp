#include "ops/edit_plan_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvex::ops::edit_plan {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

double nan_as_inf(double x) {
  return std::isnan(x) ? kInf : x;
}

// Builds the sparse table of `combine` over `values` (level 0 = the values).
template <typename Combine>
std::vector<std::vector<double>> sparse_table(std::vector<double> values, Combine combine) {
  std::vector<std::vector<double>> levels;
  levels.push_back(std::move(values));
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
// blocks finds the first index that passes.
CompressWindowFinder::CompressWindowFinder(const std::vector<double>& starts,
                                           const std::vector<double>& ends)
    : starts_(starts), ends_(ends) {
  std::vector<double> e(ends.size()), s(starts.size());
  std::transform(ends.begin(), ends.end(), e.begin(), nan_as_inf);
  std::transform(starts.begin(), starts.end(), s.begin(), nan_as_inf);
  max_end_ = sparse_table(std::move(e), [](double a, double b) { return std::max(a, b); });
  min_start_ = sparse_table(std::move(s), [](double a, double b) { return std::min(a, b); });
}

SpanRange CompressWindowFinder::window(size_t anchor, double target) const {
  const size_t n = ends_.size();
  const double s = starts_[anchor];
  SpanRange r{anchor, anchor};
  double length = ends_[anchor] - s;

  if (target > length && anchor + 1 < n) {
    auto stops = [&](double e) { return !(target > e - s); };
    size_t pos = anchor + 1;  // first index not yet known to keep growing
    for (size_t j = max_end_.size(); j-- > 0;) {
      const size_t width = size_t{1} << j;
      if (pos + width <= n && !stops(max_end_[j][pos])) pos += width;
    }
    r.hi = std::min(pos, n - 1);
    length = ends_[r.hi] - s;
  }

  if (anchor > 0 && length < target) {
    const double e = ends_[r.hi];
    auto stops = [&](double x) { return target <= e - x; };
    // Descend from anchor - 1; `below` is one past the lowest index known to keep growing.
    size_t below = anchor;
    for (size_t j = min_start_.size(); j-- > 0;) {
      const size_t width = size_t{1} << j;
      if (below >= width && !stops(min_start_[j][below - width])) below -= width;
    }
    r.lo = below == 0 ? 0 : below - 1;
  }
  return r;
}

}  // namespace orvex::ops::edit_plan
