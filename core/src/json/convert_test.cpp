/*
 * Checks the conversions on literal JSON values. id_text keeps strings untrimmed and writes other
 * values as compact text. Id lists skip nulls and blanks. Seconds and normalized text fall back to
 * 0 and "".
 */
#include "json/convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/checked_text.h"

namespace orvex::json {
namespace {

using J = CheckedText;

TEST(Convert, IdText) {
  const std::pair<const char*, std::string_view> cases[] = {
      {"7", "7"},
      {R"(" a ")", " a "},
      {"true", "true"},
      {"null", "null"},
      {R"({"b":1,"a":[2]})", R"({"a":[2],"b":1})"},
      {"12.0", "12.0"},
      {R"("\u00e9\n")", "\xc3\xa9\n"},
  };
  for (const auto& [value, want] : cases) {
    std::string scratch;
    EXPECT_EQ(id_text(J(value).raw(), scratch), want) << value;
  }
}

TEST(Convert, IdLists) {
  using Ids = std::vector<std::string>;
  // Of the seven elements, the empty string, the blank string and null drop out. " a " and " 1.50
  // " are trimmed, and the number and the object become compact text.
  EXPECT_EQ(coerce_id_list(J(R"([1, "", "  ", null, {"k":[2]}, " a ", " 1.50 "])").raw()),
            (Ids{"1", "{\"k\":[2]}", "a", "1.50"}));
  EXPECT_TRUE(coerce_id_list(J("{}").raw()).empty());
  // A string, like an object, is not an array, so it gives no ids.
  EXPECT_TRUE(coerce_id_list(J(R"("a")").raw()).empty());
  EXPECT_TRUE(coerce_id_list(Raw()).empty());
}

TEST(Convert, SecondsAndText) {
  const J span(R"({"text":"  hello \n world ","startSec":"1.5","endSec":2,"x":"soon","n":null})");
  const Raw r = span.raw();
  EXPECT_EQ(normalize_text(r.member("text")), "hello world");
  EXPECT_EQ(normalize_text(J("[1, 2]").raw()), "[1,2]");
  EXPECT_EQ(normalize_text(r.member("n")), "");
  // A default Raw is absent, which reads as "" just as null does.
  EXPECT_EQ(normalize_text(Raw()), "");
  EXPECT_EQ(seconds_value(r.member("startSec")), 1.5);
  EXPECT_EQ(seconds_value(r.member("endSec")), 2.0);
  // "soon" fails to parse as a decimal, so it gives 0 rather than an error.
  EXPECT_EQ(seconds_value(r.member("x")), 0.0);
  EXPECT_EQ(seconds_value(r.member("n")), 0.0);
  EXPECT_EQ(seconds_value(Raw()), 0.0);
}

}  // namespace
}  // namespace orvex::json
