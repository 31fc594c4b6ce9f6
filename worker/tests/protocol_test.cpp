/*
 * Tests replyLine, which writes a reply as compact JSON plus a newline, and RequestHandler when it
 * is built around a start-up error. In that mode a blank line gets no reply at all, and text that
 * does not parse gets "bad json". Other requests get the start-up error, and only shutdown
 * succeeds and asks the caller to stop. The nesting tests pin the container limit exactly.
 */
#include "protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "worker_error.h"

namespace orvex::clip {
namespace {

TEST(ReplyLine, CompactJsonLine) {
  // Doubles keep a decimal point, as in -1.0, while the integer dim stays 2.
  EXPECT_EQ(replyLine(Reply{{"ok", true}, {"vector", {0.5, -1.0}}, {"dim", 2}}),
            "{\"ok\":true,\"vector\":[0.5,-1.0],\"dim\":2}\n");
}

TEST(ReplyLine, UnencodableRepliesBecomeTheFixedFailureLine) {
  const std::string failed = "{\"ok\":false,\"error\":\"json encode failed\"}\n";
  // Non-finite numbers and unencodable strings do not throw. Each one collapses into the same
  // fixed line.
  EXPECT_EQ(replyLine(Reply{{"ok", true}, {"vector", {0.5, NAN}}}), failed);
  EXPECT_EQ(replyLine(Reply{{"ok", true}, {"ms", INFINITY}}), failed);
  EXPECT_EQ(replyLine(Reply{{"ok", true}, {"packDir", "/p/\xff"}}), failed);
}

TEST(RequestHandler, StartUpFailureMode) {
  RequestHandler handler(WorkerError::platform("boom"));
  // Whitespace alone yields an empty optional, not an error reply.
  EXPECT_FALSE(handler.handle(" \t\r").has_value());
  const auto bad = handler.handle("{\"op\":");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->reply.dump(), "{\"ok\":false,\"error\":\"bad json\"}");
  const auto status = handler.handle("{\"op\":\"status\"}");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->reply.dump(), "{\"ok\":false,\"error\":\"boom\"}");
  EXPECT_FALSE(status->stop);
  // Characters around the object are trimmed before parsing, since this request is still read as
  // shutdown.
  const auto shutdown = handler.handle("\u3000{\"op\":\"shutdown\"}\r");
  ASSERT_TRUE(shutdown);
  EXPECT_EQ(shutdown->reply.dump(), "{\"ok\":true}");
  EXPECT_TRUE(shutdown->stop);
}

TEST(RequestHandler, DeeplyNestedRequestsAreBadJson) {
  RequestHandler handler(WorkerError::platform("boom"));
  // Far past the nesting limit, the line must still come back as an ordinary "bad json" reply.
  const std::string deep = "{\"op\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const auto reply = handler.handle(deep);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->reply.dump(), "{\"ok\":false,\"error\":\"bad json\"}");
}

// Up to 512 arrays and objects may be open around a value; a value (or key) inside more is
// refused, an empty container at the limit is not.
TEST(RequestHandler, NestingLimitIsExact) {
  // The outer object adds one level, so depth + 1 containers are open. nested(512, "1") puts the
  // number inside 513.
  const auto nested = [](int depth, const std::string& inner) {
    return "{\"op\":" + std::string(static_cast<size_t>(depth), '[') + inner +
           std::string(static_cast<size_t>(depth), ']') + "}";
  };
  const struct {
    const char* name;
    std::string line;
    bool refused;
  } cases[] = {
      {"512 open, empty", nested(511, ""), false},
      {"513 open, the innermost empty", nested(512, ""), false},
      {"a number inside 513", nested(512, "1"), true},
      {"a string inside 513", nested(512, "\"x\""), true},
      {"514 open", nested(513, ""), true},
      {"an empty object as the 513th", nested(511, "{}"), false},
      {"a key inside 513", nested(511, "{\"a\":1}"), true},
      {"brackets inside a string do not count", nested(1, "\"" + std::string(600, '[') + "\""),
       false},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh handler, so one case's outcome cannot carry into the next.
    RequestHandler handler(WorkerError::platform("boom"));
    const auto reply = handler.handle(c.line);
    ASSERT_TRUE(reply) << c.name;
    // An accepted line reaches the start-up error "boom", so the error text alone shows whether
    // parsing refused it.
    EXPECT_EQ(reply->reply["error"], c.refused ? "bad json" : "boom") << c.name;
  }
}

}  // namespace
}  // namespace orvex::clip
