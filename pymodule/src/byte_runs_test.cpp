/*
 * Tests checked_total on in-bounds runs, which must return length times count, and on bad runs.
 * Under ORVEX_CHECKS each bad run must stop the process with the DCHECK's "inside" text; otherwise
 * each must throw an Error of kind kValue.
 */
#include "byte_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "error.h"

namespace orvex::vlmodel {
namespace {

// Used as the buffer size, so the overflow cases fail on arithmetic, not on bounds.
constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();

TEST(ByteRuns, RunsInsideTheBufferGiveTheirTotal) {
  struct Case {
    const char* name;
    ByteRuns runs;
    std::size_t size;
    std::size_t total;
  };
  // Strided case: 4 runs of 5 bytes, stride 30, from offset 10; the last starts at 100 and ends at
  // 105, the buffer size, giving 20.
  const std::vector<Case> cases = {
      {"the whole buffer", {0, 100, 100, 1}, 100, 100},
      {"an empty run at the end", {100, 0, 0, 1}, 100, 0},
      {"no runs", {100, 7, 7, 0}, 100, 0},
      {"strided runs ending on the last byte", {10, 5, 30, 4}, 10 + 3 * 30 + 5, 20},
  };
  for (const Case& c : cases) EXPECT_EQ(checked_total(c.runs, c.size), c.total) << c.name;
}

struct BadCase {
  const char* name;
  ByteRuns runs;
  std::size_t size;
};

// The strided bad case is the good one with a buffer one byte short (104).
const std::vector<BadCase> kBadCases = {
    {"one byte past the end", {1, 100, 100, 1}, 100},
    {"an offset past the end", {101, 0, 0, 1}, 100},
    {"the last strided run past the end", {10, 5, 30, 4}, 10 + 3 * 30 + 4},
    {"length times count overflows", {0, kHuge / 2 + 1, 0, 2}, kHuge},
    {"the last run's start overflows", {0, 1, kHuge / 2 + 1, 3}, kHuge},
    {"the last run's end overflows", {0, 2, kHuge - 1, 2}, kHuge},
};

#if defined(ORVEX_CHECKS)
TEST(ByteRunsDeathTest, ARunOutsideTheBufferStopsACheckedBuild) {
  for (const BadCase& c : kBadCases) {
    EXPECT_DEATH((void)checked_total(c.runs, c.size), "check failed: inside") << c.name;
  }
}
#else
TEST(ByteRuns, ARunOutsideTheBufferIsAnErrorInARelease) {
  for (const BadCase& c : kBadCases) {
    try {
      (void)checked_total(c.runs, c.size);
      // Reached only when checked_total returned instead of throwing.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), Error::Kind::kValue) << c.name;
    }
  }
}
#endif

}  // namespace
}  // namespace orvex::vlmodel
