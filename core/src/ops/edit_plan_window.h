// Compression windows over time-sorted spans: the run of spans around an anchor
// that lasts at least a target number of seconds.
#pragma once

#include <cstddef>
#include <vector>

namespace orvex::ops {

struct SpanRange {
  size_t lo = 0;
  size_t hi = 0;  // inclusive
};

// Answers window queries in O(log n) each, with O(n / 64) memory beside the
// times it holds, so that many compressions over a long transcript stay cheap.
// Times may be NaN or infinite.
class CompressWindowFinder {
 public:
  // Takes the spans' start and end seconds in sorted span order (same length).
  CompressWindowFinder(std::vector<double> starts, std::vector<double> ends);

  // Returns the window for the span at `anchor` (< span count): grow forward while
  // `target > end(hi) - start(anchor)`; then, if still short and anchor > 0, grow
  // backward until `target <= end(hi) - start(lo)` or lo reaches 0.
  SpanRange window(size_t anchor, double target) const;

 private:
  size_t first_forward_stop(size_t from, double start, double target) const;
  size_t last_backward_stop(size_t below, double end, double target) const;
  size_t size() const { return starts_.size(); }

  std::vector<double> starts_;
  std::vector<double> ends_;
  // Level j holds, for each k, the maximum end / minimum start over the blocks
  // [k, k + 2^j), with NaN read as +infinity (exact for both growth tests; see the .cpp).
  std::vector<std::vector<double>> block_max_end_;
  std::vector<std::vector<double>> block_min_start_;
};

}  // namespace orvex::ops
