/*
 * Checks the lenient readers on values built by parsing JSON text. One test covers the shared id,
 * id-list, seconds and text conversions. The other shows that absent, null and wrongly typed
 * members read as their defaults, through both the pointer and the Object overloads.
 */
#include "json/lenient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/parser.h"

namespace orvex::json {
namespace {

// A parse failure shows up as a failed expectation but still returns a null Value, so the
// remaining checks in the test still run.
Value parsed(const char* text) {
  ParseError err;
  auto v = parse(text, &err);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

TEST(Convert, SharedConversions) {
  EXPECT_EQ(id_text(parsed("7")), "7");
  // Unlike coerce_id_list, id_text keeps the spaces around a string.
  EXPECT_EQ(id_text(parsed("\" a \"")), " a ");
  EXPECT_EQ(id_text(parsed("true")), "true");
  EXPECT_EQ(id_text(parsed("null")), "null");
  EXPECT_EQ(id_text(parsed("{\"a\":1}")), "{\"a\":1}");
  EXPECT_EQ(id_text(parsed("12.0")), "12.0");

  // Only 1, the object and " a " survive: the empty and blank strings trim to nothing, and null is
  // skipped.
  Value list = parsed(R"([1, "", "  ", null, {"k":[2]}, " a "])");
  EXPECT_EQ(coerce_id_list(&list), (std::vector<std::string>{"1", "{\"k\":[2]}", "a"}));
  Value obj = parsed("{}");
  EXPECT_TRUE(coerce_id_list(&obj).empty());
  EXPECT_TRUE(coerce_id_list(nullptr).empty());

  Value span = parsed(R"({"text":"  hello \n world ","startSec":"1.5","endSec":2,"x":"soon"})");
  EXPECT_EQ(normalize_text(span.get("text")), "hello world");
  EXPECT_EQ(seconds_value(span.get("startSec")), 1.5);
  EXPECT_EQ(seconds_value(span.get("endSec")), 2.0);
  EXPECT_EQ(seconds_value(span.get("x")), 0.0);
  EXPECT_EQ(seconds_value(nullptr), 0.0);
  Value arr = parsed("[1, 2]");
  EXPECT_EQ(normalize_text(&arr), "[1,2]");
  EXPECT_EQ(normalize_text(nullptr), "");
}

TEST(Lenient, WrongTypesReadAsAbsent) {
  const Value holder =
      parsed(R"({"s":"text","n":2.5,"i":3,"a":[1],"t":true,"one":1,"str_true":"true","nul":null})");
  EXPECT_EQ(string_member(&holder, "s"), "text");
  EXPECT_EQ(string_member(&holder, "n"), "");
  EXPECT_EQ(string_member(&holder, "missing"), "");
  EXPECT_EQ(string_member(nullptr, "s"), "");
  EXPECT_EQ(array_member(&holder, "a").size(), 1u);
  EXPECT_TRUE(array_member(&holder, "s").empty());
  EXPECT_TRUE(is_true_member(&holder, "t"));
  EXPECT_FALSE(is_true_member(&holder, "one"));
  // Neither the number 1 nor the string true counts; only the JSON boolean does.
  EXPECT_FALSE(is_true_member(&holder, "str_true"));
  EXPECT_EQ(number_member(&holder, "n", 9.0), 2.5);
  EXPECT_EQ(number_member(&holder, "i", 9.0), 3.0);
  EXPECT_EQ(number_member(&holder, "s", 9.0), 9.0);
  EXPECT_EQ(number_member(&holder, "nul", 9.0), 9.0);
  // Both sides are pointers, so this checks that the very member inside holder is returned, not a
  // copy of it.
  EXPECT_EQ(member_of_kind(&holder, "nul", Value::Kind::Null), holder.get("nul"));
  EXPECT_EQ(member_of_kind(&holder, "s", Value::Kind::Array), nullptr);
  const Value not_object = parsed("[1]");
  EXPECT_EQ(string_member(&not_object, "s"), "");
  const Object& object = holder.as_object();
  EXPECT_EQ(string_member(object, "s"), "text");
  EXPECT_EQ(number_member(object, "s", -1.0), -1.0);
  EXPECT_TRUE(array_member(object, "t").empty());
}

}  // namespace
}  // namespace orvex::json
