/*
 * Checks that a failing ORVEX_DCHECK reports file, line and condition and aborts in checked
 * builds, and that releases never evaluate the condition.
 */
#include "base/dcheck.h"

#include <gtest/gtest.h>

namespace orvex::base {
namespace {

int evaluations = 0;
bool counted(bool value) {
  ++evaluations;
  return value;
}

#if defined(ORVEX_CHECKS)
TEST(Dcheck, ReportsFileAndLineAndStops) {
  EXPECT_DEATH(ORVEX_DCHECK(counted(false)),
               "dcheck_test.cpp:[0-9]+: check failed: counted\\(false\\)");
  ORVEX_DCHECK(counted(true));
  // The death test evaluated in a child process, so only the passing check counts here.
  EXPECT_EQ(evaluations, 1);
}
#else
TEST(Dcheck, IsNeverEvaluatedInReleases) {
  ORVEX_DCHECK(counted(false));
  EXPECT_EQ(evaluations, 0);
}
#endif

}  // namespace
}  // namespace orvex::base
