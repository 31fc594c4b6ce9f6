#include "embedding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "worker_error.h"

namespace orvex::clip {
namespace {

template <typename T>
MultiArrayView viewOf(const std::vector<T>& values, ElementType type) {
  return MultiArrayView{
      type, values.size(),
      std::span<const std::byte>(reinterpret_cast<const std::byte*>(values.data()),
                                 values.size() * sizeof(T))};
}

TEST(MultiArrayToDoubles, EveryElementType) {
  const std::vector<float> f32{1.5f, -0.25f, 3.0e-8f};
  EXPECT_EQ(multiArrayToDoubles(viewOf(f32, ElementType::kFloat32)),
            (std::vector<double>{1.5, -0.25, static_cast<double>(3.0e-8f)}));
  const std::vector<double> f64{0.1, -1e300};
  EXPECT_EQ(multiArrayToDoubles(viewOf(f64, ElementType::kFloat64)), f64);
  const std::vector<int32_t> i32{-7, 0, 2147483647};
  EXPECT_EQ(multiArrayToDoubles(viewOf(i32, ElementType::kInt32)),
            (std::vector<double>{-7.0, 0.0, 2147483647.0}));
  // Half floats: 1.0, -2.0, 0.5, the smallest subnormal, 65504.
  const std::vector<uint16_t> f16{0x3C00, 0xC000, 0x3800, 0x0001, 0x7BFF};
  EXPECT_EQ(multiArrayToDoubles(viewOf(f16, ElementType::kFloat16)),
            (std::vector<double>{1.0, -2.0, 0.5, std::ldexp(1.0, -24), 65504.0}));
  EXPECT_TRUE(multiArrayToDoubles(viewOf(std::vector<float>{}, ElementType::kFloat32)).empty());
}

TEST(L2Normalize, UnitLengthZerosAndEmpty) {
  EXPECT_EQ(l2Normalize({3.0, 4.0}), (std::vector<double>{0.6, 0.8}));
  EXPECT_EQ(l2Normalize({0.0, 0.0, 0.0}), (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_TRUE(l2Normalize({}).empty());
  const std::vector<double> v = l2Normalize({1e-200, 1e-200});  // squares underflow to zero
  EXPECT_EQ(v, (std::vector<double>{1e-200, 1e-200}));
  const std::vector<double> w = l2Normalize({-2.0, 1.0, 2.0});
  EXPECT_DOUBLE_EQ(w[0], -2.0 / 3.0);
  EXPECT_DOUBLE_EQ(w[1], 1.0 / 3.0);
}

TEST(WorkerErrorText, WorkerAndPlatformRendering) {
  EXPECT_EQ(WorkerError(WorkerCode::kPathRequired, "path required").text(),
            "Error Domain=orvex-coreml-clip Code=11 \"path required\" "
            "UserInfo={NSLocalizedDescription=path required}");
  EXPECT_EQ(WorkerError::platform("cannot open image x: No such file or directory").text(),
            "cannot open image x: No such file or directory");
}

}  // namespace
}  // namespace orvex::clip
