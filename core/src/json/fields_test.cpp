#include "json/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/checked_text.h"

namespace orvex::json {
namespace {

struct StrictRecord {
  Raw plan;
  Raw ids;
  std::string_view text;
  std::optional<std::string_view> note;
};
constexpr Field<StrictRecord> kStrict[] = {
    {.name = "plan",
     .expect = Expect::Any,
     .rule = Rule::Strict,
     .required = true,
     .slot = into<&StrictRecord::plan>},
    {.name = "ids",
     .aliases = {"idList"},
     .expect = Expect::StringList,
     .rule = Rule::Strict,
     .slot = into<&StrictRecord::ids>},
    {.name = "text",
     .expect = Expect::String,
     .rule = Rule::Strict,
     .required = true,
     .slot = into<&StrictRecord::text>},
    {.name = "note",
     .expect = Expect::NullableString,
     .rule = Rule::Strict,
     .slot = into<&StrictRecord::note>},
};

// Reads the members of `object_text` into `out` by `fields`; returns the error message or "".
template <typename R, size_t N>
std::string read(const Field<R> (&fields)[N], const CheckedText& object, R& out) {
  std::vector<std::pair<std::string_view, Raw>> members;
  std::vector<std::string> keys;
  keys.reserve(64);
  object.raw().for_each_member([&](std::string_view key, const Raw& value) {
    keys.emplace_back(key);
    members.emplace_back(keys.back(), value);
  });
  const Status read = read_fields<R>(fields, members, out);
  if (read.ok()) return "";
  EXPECT_EQ(read.error().kind(), Error::Kind::kInvalidRequest);
  return read.error().detail();
}

TEST(Fields, StrictErrorsInMemberOrderThenMissingInFieldOrder) {
  struct Case {
    const char* object;
    const char* error;
  };
  const Case cases[] = {
      {R"({"plan":1,"text":"t"})", ""},
      {R"({"text":"t"})", "missing field `plan`"},
      {R"({"plan":null})", "missing field `text`"},
      {R"({"plan":1,"plan":2,"text":"t"})", "duplicate field `plan`"},
      // Both names of one field are a duplicate, under its first name.
      {R"({"plan":1,"text":"t","ids":[],"idList":[]})", "duplicate field `ids`"},
      {R"({"plan":1,"text":5})", "invalid type: integer `5`, expected a string"},
      {R"({"plan":1,"text":"t","ids":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"plan":1,"text":"t","ids":["a",1.5]})",
       "invalid type: floating point `1.5`, expected a string"},
      {R"({"plan":1,"text":"t","note":{}})", "invalid type: map, expected a string"},
      // The first error met in member order wins over a missing field.
      {R"({"text":true,"ids":[]})", "invalid type: boolean `true`, expected a string"},
      // Null is absent for the nullable kinds only.
      {R"({"plan":1,"text":"t","ids":null,"note":null})", ""},
      {R"({"plan":1,"text":null})", "invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    const CheckedText object(c.object);
    StrictRecord r;
    EXPECT_EQ(read(kStrict, object, r), c.error) << c.object;
  }
  const CheckedText object(R"({"note":null,"text":"a\nb","plan":[1],"idList":["x"]})");
  StrictRecord r;
  ASSERT_EQ(read(kStrict, object, r), "");
  EXPECT_EQ(r.plan.text(), "[1]");
  EXPECT_EQ(r.text, "a\nb");
  EXPECT_EQ(r.ids.text(), R"(["x"])");
  EXPECT_FALSE(r.note.has_value());
}

struct LenientRecord {
  Raw span_id;
  Raw only_span_id;
  double target = 30.0;
  bool flag = false;
  std::string_view label;
};
constexpr Field<LenientRecord> kLenient[] = {
    {.name = "span_id", .aliases = {"spanId"}, .slot = into<&LenientRecord::span_id>},
    {.name = "span_id", .slot = into<&LenientRecord::only_span_id>},
    {.name = "targetSec", .expect = Expect::Number, .slot = into<&LenientRecord::target>},
    {.name = "flag", .expect = Expect::True, .slot = into<&LenientRecord::flag>},
    {.name = "label", .expect = Expect::String, .slot = into<&LenientRecord::label>},
};

TEST(Fields, LenientFirstNamePresentDecidesLaterDuplicateWinsWrongKindIsAbsent) {
  struct Case {
    const char* object;
    const char* span_id;  // the text of the span_id field's value, "-" when absent
    const char* only;     // the same for the field that reads only `span_id`
    double target;
    bool flag;
    const char* label;
  };
  const Case cases[] = {
      {R"({})", "-", "-", 30.0, false, ""},
      {R"({"spanId":"b"})", R"("b")", "-", 30.0, false, ""},
      // The first name present decides, even when its value is no use.
      {R"({"spanId":"b","span_id":null})", "null", "null", 30.0, false, ""},
      {R"({"span_id":"a","span_id":"c"})", R"("c")", R"("c")", 30.0, false, ""},
      // An alias after the name, or between its duplicates, never wins.
      {R"({"span_id":"a","spanId":"b"})", R"("a")", R"("a")", 30.0, false, ""},
      {R"({"span_id":"a","spanId":"b","span_id":7})", "7", "7", 30.0, false, ""},
      {R"({"targetSec":"45","flag":1,"label":7})", "-", "-", 30.0, false, ""},
      {R"({"targetSec":45,"targetSec":"x"})", "-", "-", 30.0, false, ""},
      {R"({"targetSec":"x","targetSec":12.5,"flag":true,"label":"l\u00e9"})", "-", "-", 12.5, true,
       "lé"},
      {R"({"unknown":1,"targetSec":1e2})", "-", "-", 100.0, false, ""},
  };
  for (const Case& c : cases) {
    const CheckedText object(c.object);
    LenientRecord r;
    read_lenient<LenientRecord>(kLenient, object.raw(), r);
    auto shown = [](const Raw& v) { return v.present() ? std::string(v.text()) : "-"; };
    EXPECT_EQ(shown(r.span_id), c.span_id) << c.object;
    EXPECT_EQ(shown(r.only_span_id), c.only) << c.object;
    EXPECT_EQ(r.target, c.target) << c.object;
    EXPECT_EQ(r.flag, c.flag) << c.object;
    EXPECT_EQ(r.label, c.label) << c.object;
  }
  // Not an object: every field keeps its default.
  const CheckedText list(R"([{"targetSec":1}])");
  LenientRecord r;
  read_lenient<LenientRecord>(kLenient, list.raw(), r);
  EXPECT_EQ(r.target, 30.0);
}

// Objects with many wanted members, and escaped keys (decoded only while they are compared).
TEST(Fields, ManyMembersAndEscapedKeys) {
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += R"("\u0074argetSec":)" + std::to_string(i) + ",";
  text += R"("l\u0061bel":"x"})";
  const CheckedText object(text);
  LenientRecord r;
  read_lenient<LenientRecord>(kLenient, object.raw(), r);
  EXPECT_EQ(r.target, 39.0);
  EXPECT_EQ(r.label, "x");
}

// Members are matched by the lengths of the names of the table given, also when
// one record type is read by two tables and for names of 32 bytes or more.
TEST(Fields, EveryTableOfARecordTypeFindsItsOwnNames) {
  constexpr Field<LenientRecord> kLongNames[] = {
      {.name = "a_name_of_exactly_thirty_two_b__",
       .aliases = {"an_alias_longer_than_thirty_two_bytes"},
       .slot = into<&LenientRecord::span_id>},
      {.name = "label",
       .aliases = {"a_label_name_of_thirty_three_byte"},
       .expect = Expect::String,
       .slot = into<&LenientRecord::label>},
  };
  const struct {
    const char* object;
    const char* span_id;
    const char* label;
  } kCases[] = {
      {R"({"a_name_of_exactly_thirty_two_b__":1,"label":"x"})", "1", "x"},
      {R"({"an_alias_longer_than_thirty_two_bytes":2,"a_label_name_of_thirty_three_byte":"y"})",
       "2", "y"},
      {R"({"span_id":3,"targetSec":4})", "-", ""},  // the other table's names
  };
  for (const auto& c : kCases) {
    const CheckedText other(R"({"span_id":0})");
    LenientRecord first;  // the first table, so that the second is not the one kept
    read_lenient<LenientRecord>(kLenient, other.raw(), first);
    EXPECT_EQ(first.span_id.text(), "0") << c.object;
    const CheckedText object(c.object);
    LenientRecord r;
    read_lenient<LenientRecord>(kLongNames, object.raw(), r);
    EXPECT_EQ(r.span_id.present() ? r.span_id.text() : "-", c.span_id) << c.object;
    EXPECT_EQ(r.label, c.label) << c.object;
  }
}

TEST(Fields, DefaultsAsTheReferenceShowsThem) {
  EXPECT_EQ(default_text(kLenient[2]), "30.0");
  EXPECT_EQ(default_text(kLenient[3]), "false");
  EXPECT_EQ(default_text(kLenient[4]), "\"\"");
  EXPECT_EQ(default_text(kLenient[0]), "absent");
}

#if defined(ORVEX_CHECKS)
// A strict field among lenient reading could fail with nobody to report it.
TEST(Fields, AStrictFieldReadLenientlyIsCaught) {
  const CheckedText object(R"({"text":5})");
  StrictRecord r;
  EXPECT_DEATH(read_lenient<StrictRecord>(kStrict, object.raw(), r), "check failed: std::all_of");
}
#endif

}  // namespace
}  // namespace orvex::json
