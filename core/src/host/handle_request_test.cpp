#include "host/handle_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

namespace orvex::host {
namespace {

#if defined(ORVEX_CHECKS)
// The request is read in place while the reply streams: a caller that changes
// its bytes before the call returns is caught.
TEST(HandleRequest, ABufferChangedWhileTheReplyStreamsIsCaught) {
  std::string input = R"({"op":"ping"})";
  const std::function<void(std::string_view)> reuse = [&input](std::string_view) {
    input[2] = 'O';
  };
  EXPECT_DEATH(handle_request(input, Teardown::kFree, &reuse),
               "check failed: hash\\(input_\\) == hash_");
  const std::function<void(std::string_view)> keep = [](std::string_view) {};
  EXPECT_EQ(handle_request(input, Teardown::kFree, &keep).status, kExitOk);
}
#endif

}  // namespace
}  // namespace orvex::host
