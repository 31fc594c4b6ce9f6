/*
 * Tests the conversion of runtime multi-arrays of each element type into doubles, and the check on
 * views whose storage is shorter than their count. Also covers the checks on taking the wrong side
 * of a Result, L2 normalization, and the rendering of worker errors. Death tests run only in
 * builds with ORVEX_CHECKS; release builds instead expect the broken rule back as an error.
 */
#include "embedding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "worker_error.h"

namespace orvex::clip {
namespace {

// Wraps a vector's bytes in a view of values.size() elements of `type`. The view borrows the
// storage, so the vector must outlive it.
template <typename T>
MultiArrayView viewOf(const std::vector<T>& values, ElementType type) {
  return MultiArrayView{
      type, values.size(),
      std::span<const std::byte>(reinterpret_cast<const std::byte*>(values.data()),
                                 values.size() * sizeof(T))};
}

// Records a failed conversion and returns an empty vector, so the comparison that follows fails
// instead of value() being called on an error.
std::vector<double> doubles(const MultiArrayView& array) {
  Result<std::vector<double>> converted = multiArrayToDoubles(array);
  EXPECT_TRUE(converted.ok());
  return converted.ok() ? std::move(converted).value() : std::vector<double>{};
}

TEST(MultiArrayToDoubles, EveryElementType) {
  const std::vector<float> f32{1.5f, -0.25f, 3.0e-8f};
  EXPECT_EQ(doubles(viewOf(f32, ElementType::kFloat32)),
            (std::vector<double>{1.5, -0.25, static_cast<double>(3.0e-8f)}));
  const std::vector<double> f64{0.1, -1e300};
  EXPECT_EQ(doubles(viewOf(f64, ElementType::kFloat64)), f64);
  const std::vector<int32_t> i32{-7, 0, 2147483647};
  EXPECT_EQ(doubles(viewOf(i32, ElementType::kInt32)),
            (std::vector<double>{-7.0, 0.0, 2147483647.0}));
  // Half floats: 1.0, -2.0, 0.5, the smallest subnormal, 65504.
  const std::vector<uint16_t> f16{0x3C00, 0xC000, 0x3800, 0x0001, 0x7BFF};
  EXPECT_EQ(doubles(viewOf(f16, ElementType::kFloat16)),
            (std::vector<double>{1.0, -2.0, 0.5, std::ldexp(1.0, -24), 65504.0}));
  // An empty array converts to an empty vector without error.
  EXPECT_TRUE(doubles(viewOf(std::vector<float>{}, ElementType::kFloat32)).empty());
}

// A view whose storage is shorter than its count: reading past it is a bug of the runtime
// binding, stopped in checked builds and answered with the worker's error in releases.
TEST(MultiArrayToDoubles, StorageShorterThanCountIsCaught) {
  const std::vector<float> three{1.0f, 2.0f, 3.0f};
  MultiArrayView view = viewOf(three, ElementType::kFloat32);
  // Three floats occupy 12 bytes, while a count of 4 needs 16, so holdsCount() is false.
  view.count = 4;
  EXPECT_FALSE(view.holdsCount());
#if defined(ORVEX_CHECKS)
  EXPECT_DEATH((void)multiArrayToDoubles(view), "check failed: array.holdsCount\\(\\)");
  EXPECT_DEATH((void)view.element(3), "check failed: i < count");
  // With the count back at 3, index 3 is still one past the last element.
  view.count = 3;
  EXPECT_DEATH((void)view.element(3), "check failed: i < count");
#else
  const Result<std::vector<double>> converted = multiArrayToDoubles(view);
  ASSERT_FALSE(converted.ok());
  // The message starts with brokenRule's text for the failed rule.
  EXPECT_TRUE(converted.error().text().starts_with("internal error: array.holdsCount()"));
#endif
}

#if defined(ORVEX_CHECKS)
// Taking the value of a failure, or the error of a success, is a bug of the caller.
TEST(ResultDeathTest, TheWrongSideIsCaught) {
  const Result<int> failed = WorkerError::platform("no value");
  EXPECT_DEATH((void)failed.value(), "check failed: ok\\(\\)");
  const Result<int> made = 7;
  EXPECT_DEATH((void)made.error(), "check failed: !ok\\(\\)");
  const Status done;
  EXPECT_DEATH((void)done.error(), "check failed: !ok\\(\\)");
}
#endif

TEST(L2Normalize, UnitLengthZerosAndEmpty) {
  // The vector 3, 4 has length 5, giving 0.6 and 0.8 exactly.
  EXPECT_EQ(l2Normalize({3.0, 4.0}), (std::vector<double>{0.6, 0.8}));
  // A zero vector comes back unchanged instead of being divided by zero.
  EXPECT_EQ(l2Normalize({0.0, 0.0, 0.0}), (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_TRUE(l2Normalize({}).empty());
  const std::vector<double> v = l2Normalize({1e-200, 1e-200});  // squares underflow to zero
  // With a sum of squares of zero, the input comes back as it was, like the zero vector.
  EXPECT_EQ(v, (std::vector<double>{1e-200, 1e-200}));
  // The length is 3, so the entries become -2/3 and 1/3. They are compared within a few units in
  // the last place because these values are not exact in binary.
  const std::vector<double> w = l2Normalize({-2.0, 1.0, 2.0});
  EXPECT_DOUBLE_EQ(w[0], -2.0 / 3.0);
  EXPECT_DOUBLE_EQ(w[1], 1.0 / 3.0);
}

TEST(WorkerErrorText, WorkerAndPlatformRendering) {
  // Code 11 is WorkerCode::kPathRequired, and the description appears twice in the rendering.
  EXPECT_EQ(WorkerError(WorkerCode::kPathRequired, "path required").text(),
            "Error Domain=orvex-coreml-clip Code=11 \"path required\" "
            "UserInfo={NSLocalizedDescription=path required}");
  EXPECT_EQ(WorkerError::platform("cannot open image x: No such file or directory").text(),
            "cannot open image x: No such file or directory");
}

}  // namespace
}  // namespace orvex::clip
