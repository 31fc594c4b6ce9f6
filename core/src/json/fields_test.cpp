#include "json/fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "json/checked_text.h"

namespace orvex::json {
namespace {

using J = CheckedText;

struct Record {
  std::string_view text = "default";
  std::optional<double> number;
  bool flag = false;
  Raw list;
  std::optional<std::string_view> named;  // `name`, else `alias`
};
constexpr Field<Record> kFields[] = {
    {.name = "text", .expect = Expect::String, .slot = into<&Record::text>},
    {.name = "number", .expect = Expect::Number, .slot = into<&Record::number>},
    {.name = "flag", .expect = Expect::True, .slot = into<&Record::flag>},
    {.name = "list", .expect = Expect::Array, .slot = into<&Record::list>},
    {.name = "name", .aliases = {"alias"}, .expect = Expect::String, .slot = into<&Record::named>},
};

// The lenient rule: wrong kinds and null read as absent, the later duplicate
// wins (and may be of the wrong kind), the first name present decides, and only
// the JSON boolean true sets a flag.
TEST(Fields, LenientRule) {
  struct Case {
    const char* object;
    std::string_view text;
    std::optional<double> number;
    bool flag;
    std::string_view list;  // the list's text, "" when absent
    std::optional<std::string_view> named;
  };
  const Case cases[] = {
      {R"({"text":"t","number":2,"flag":true,"list":[1],"name":"n"})", "t", 2.0, true, "[1]", "n"},
      {R"({"text":5,"number":"2","flag":1,"list":{},"name":null})", "default", std::nullopt, false,
       "", std::nullopt},
      {R"({"flag":"true","text":null,"number":null,"list":null})", "default", std::nullopt, false,
       "", std::nullopt},
      {R"({"text":"a","text":"b","number":1,"number":"x","flag":true,"flag":false})", "b",
       std::nullopt, false, "", std::nullopt},
      {R"({"alias":"late","name":"first"})", "default", std::nullopt, false, "", "first"},
      {R"({"alias":"only"})", "default", std::nullopt, false, "", "only"},
      // A present name of the wrong kind still decides: the alias is not read.
      {R"({"name":7,"alias":"a"})", "default", std::nullopt, false, "", std::nullopt},
      {R"({"t\u0065xt":"escaped key","list":[ ]})", "escaped key", std::nullopt, false, "[ ]",
       std::nullopt},
      {R"([{"text":"t"}])", "default", std::nullopt, false, "", std::nullopt},
      {R"("text")", "default", std::nullopt, false, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const J object(c.object);
    Record r;
    read_lenient<Record>(kFields, object.raw(), r);
    EXPECT_EQ(r.text, c.text) << c.object;
    EXPECT_EQ(r.number, c.number) << c.object;
    EXPECT_EQ(r.flag, c.flag) << c.object;
    EXPECT_EQ(r.list.text(), c.list) << c.object;
    EXPECT_EQ(r.named, c.named) << c.object;
  }
  Record absent;
  read_lenient<Record>(kFields, Raw(), absent);
  EXPECT_EQ(absent.text, "default");
}

}  // namespace
}  // namespace orvex::json
