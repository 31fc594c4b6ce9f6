/*
 * Checks Value as a holder of JSON data. Strings of many lengths keep every byte, even a final
 * zero, through copy and move, and a moved-from value becomes null. Copies are deep, and a value
 * can be assigned from its own child. Kind and equality follow the stored number type.
 * Object::from_members keeps the last value of a repeated key. With checks on, an accessor of the
 * wrong kind ends the process.
 */
#include "json/value.h"

#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"

namespace orvex::json {
namespace {

TEST(Value, StringsKeepTheirBytesOnBothSidesOfTheInlineLimit) {
  // The lengths sit on both sides of the inline limit named by the test, with 0 and 5000 as the
  // far ends.
  for (size_t n : {0, 1, 13, 14, 15, 16, 100, 5000}) {
    std::string s(n, 'x');
    if (n > 0) s[n - 1] = '\0';  // bytes, not C strings
    Value v{std::string_view(s)};
    Value copy = v;
    Value moved = std::move(v);
    EXPECT_TRUE(v.is_null()) << n;
    EXPECT_EQ(copy.as_string(), s) << n;
    EXPECT_EQ(moved.as_string(), s) << n;
    EXPECT_EQ(copy, moved) << n;
  }
}

TEST(Value, CopiesAreDeepAndAssignmentFromOwnChildWorks) {
  Object o;
  o.set("long", std::string(40, 'a'));
  o.set("list", Array{Value(1), Value("b"), Value(Array{Value(-2), Value(0.5)})});
  Value v(std::move(o));
  Value copy = v;
  // The change goes to the copy's list only, so the written text of v must still show 1 as the
  // first element, with its keys in sorted order.
  copy.as_object().find("list")->as_array()[0] = Value("changed");
  EXPECT_EQ(write(v), R"({"list":[1,"b",[-2,0.5]],"long":")" + std::string(40, 'a') + "\"}");

  Value nested = Array{Value(Array{Value("inner value, long enough")})};
  nested = std::move(nested.as_array()[0]);  // the old tree holds the source
  EXPECT_EQ(write(nested), R"(["inner value, long enough"])");
  // This is copy-assignment from its own child: the string must be copied out before the old array
  // it lives in is released.
  nested = nested.as_array()[0];
  EXPECT_EQ(nested.as_string(), "inner value, long enough");
}

TEST(Value, KindsAndEqualityFollowTheStoredNumberType) {
  EXPECT_EQ(Value(3), Value(3u));
  EXPECT_EQ(Value(-3).kind(), Value::Kind::Int);
  // Int zero and double zero differ in kind, so they are unequal, while 3 and 3u compare equal.
  EXPECT_FALSE(Value(0) == Value(0.0));
  EXPECT_FALSE(Value("1") == Value(1));
  EXPECT_TRUE(Value(true).is_true());
  EXPECT_FALSE(Value(1).is_true());
}

TEST(Object, FromMembersKeepsTheLastOfEachKeyAndTakesNoMembers) {
  std::vector<Member> members;
  members.emplace_back("b", Value(1));
  members.emplace_back("a", Value(2));
  members.emplace_back("b", Value(3));
  // Key b appears twice, so the later value 3 wins and the keys come out sorted.
  EXPECT_EQ(write(Value(Object::from_members(std::move(members)))), R"({"a":2,"b":3})");
  // No members: the vector holds no buffer at all.
  EXPECT_TRUE(Object::from_members({}).empty());
}

#if defined(ORVEX_CHECKS)
TEST(Value, AnAccessorOfAnotherKindIsCaught) {
  EXPECT_DEATH((void)Value(5).as_string(), "check failed: is_string\\(\\)");
  EXPECT_DEATH((void)Value("5").as_i64(), "check failed: tag\\(\\) == t");
  EXPECT_DEATH((void)Value(Array{}).as_object(), "check failed: tag\\(\\) == t");
}
#endif

}  // namespace
}  // namespace orvex::json
