#include "image_input.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvex::clip {
namespace {

TEST(JpegScaleDenominator, LargestScaleKeepingBothSidesAtOrAboveTheInput) {
  struct Case {
    uint64_t width, height;
    int targetWide, targetHigh;
    int expected;
  };
  const Case cases[] = {
      {1920, 1080, 224, 224, 4},  // 480 x 270
      {1080, 1920, 224, 224, 4},  // portrait alike
      {3840, 2160, 224, 224, 8},  // 480 x 270
      {1920, 1080, 256, 256, 4},  // 480 x 270
      {1920, 1080, 384, 224, 2},  // the larger input side counts for both picture sides
      {1785, 1785, 224, 224, 8},  // 1785 / 8 rounds up to 224
      {1784, 1784, 224, 224, 4},  // 223 at 1/8
      {447, 447, 224, 224, 2},    // 447 / 2 rounds up to 224
      {446, 446, 224, 224, 1},    // 223 at 1/2
      {224, 224, 224, 224, 1},    // already the input's size
      {100, 50, 224, 224, 1},     // enlarged from full size
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        jpegScaleDenominator(c.width, c.height, ImageConstraint{c.targetWide, c.targetHigh, "RGB"}),
        c.expected)
        << c.width << "x" << c.height << " to " << c.targetWide << "x" << c.targetHigh;
  }
}

// The planes must be the model input's size: a shorter buffer would be written past.
TEST(ImageReaderDeathTest, PlanesOfAnotherSizeAreCaught) {
  ImageReader reader{ImageLimits{}};
  std::vector<float> planes(3 * 4 * 4 - 1);
  const ImageConstraint constraint{4, 4, "RGB"};
#if defined(ORVEX_CHECKS)
  EXPECT_DEATH((void)reader.read("/nonexistent-orvex.png", constraint, planes),
               "check failed: planes.size\\(\\) == 3");
#else
  const Status read = reader.read("/nonexistent-orvex.png", constraint, planes);
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(read.error().text().starts_with("internal error: planes.size() == 3"));
#endif
}

}  // namespace
}  // namespace orvex::clip
