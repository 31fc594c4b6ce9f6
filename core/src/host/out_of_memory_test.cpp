#include "host/out_of_memory.h"

#include <gtest/gtest.h>

#include "host/handle_request.h"

namespace orvex::host {
namespace {

// The line written without allocating is the out-of-memory error's envelope.
TEST(OutOfMemory, TheConstantLineIsTheErrorsEnvelope) {
  const Reply reply = failure_reply(Error::out_of_memory());
  EXPECT_EQ(reply.line, kOutOfMemoryLine);
  EXPECT_EQ(reply.status, kExitRequestFailure);
}

}  // namespace
}  // namespace orvex::host
