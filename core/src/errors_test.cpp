/*
 * Checks each error kind's envelope text and exit status, both sides of Result and Status, and how
 * note_internal_bug behaves in checked and release builds.
 */
#include "errors.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex {
namespace {

TEST(Error, EnvelopeTextsAndExitStatuses) {
  struct Case {
    Error error;
    const char* message;
    int status;
  };
  // Every kind but a rejection maps to status 2; a rejection's text passes through whole, with no
  // fixed words before it.
  const Case cases[] = {
      {Error::stdin_read("stream did not contain valid UTF-8"),
       "stdin read failed: stream did not contain valid UTF-8", 2},
      {Error::empty_request(), "empty stdin; expected JSON request", 2},
      {Error::invalid_request("missing field `plan`"), "invalid request JSON: missing field `plan`",
       2},
      {Error::request_failed("edit plan too large"), "request failed: edit plan too large", 2},
      {Error::out_of_memory(),
       "out of memory: the request needs more memory than orvex-core may use", 2},
      {Error::invalid_argument("-x", "orvex-core takes --help, --help OP or --version alone"),
       "invalid argument `-x`: orvex-core takes --help, --help OP or --version alone", 2},
      {Error::invalid_argument(std::nullopt, "unknown variant `pong`"),
       "invalid argument: unknown variant `pong`", 2},
      {Error::rejected("Invalid Edit Plan: operations must be a non-empty array"),
       "Invalid Edit Plan: operations must be a non-empty array", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.exit_status(), c.status) << c.message;
  }
}

TEST(Result, CarriesAValueOrAnError) {
  Result<std::string> value(std::string("v"));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), "v");
  Result<std::string> failed(Error::empty_request());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), Error::Kind::kEmptyRequest);
  EXPECT_TRUE(Status().ok());
  const Status status(Error::request_failed("x"));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "request failed: x");
}

#if defined(ORVEX_CHECKS)
TEST(Result, TheWrongSideIsCaught) {
  Result<int> value(1);
  // EXPECT_DEATH reads these patterns as regular expressions, so the parentheses of the check's
  // text are escaped.
  EXPECT_DEATH((void)value.error(), "check failed: !ok\\(\\)");
  Result<int> failed(Error::empty_request());
  EXPECT_DEATH((void)failed.value(), "check failed: ok\\(\\)");
  EXPECT_DEATH((void)Status().error(), "check failed: !ok\\(\\)");
}

TEST(InternalBug, StopsACheckedBuildAtTheCaller) {
  // The expected text starts with this test file's name, showing that the default arguments record
  // the caller's file rather than errors.cpp.
  EXPECT_DEATH(note_internal_bug("invalid pattern ("),
               "errors_test.cpp:[0-9]+: check failed: "
               "invalid pattern \\(");
}
#else
TEST(InternalBug, ReleaseBuildsAnswerTheRunWithRequestFailed) {
  // Nothing is expected to be waiting at the start. Of the two reports only the first is kept, and
  // taking it forgets it, so the final take finds nothing.
  EXPECT_FALSE(take_noted_bug().has_value());
  note_internal_bug("invalid pattern (");
  note_internal_bug("a later one");
  const std::optional<Error> bug = take_noted_bug();
  ASSERT_TRUE(bug.has_value());
  EXPECT_EQ(bug->message(), "request failed: invalid pattern (");
  EXPECT_FALSE(take_noted_bug().has_value());
}
#endif

}  // namespace
}  // namespace orvex
