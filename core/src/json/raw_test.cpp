/*
 * Checks that a checked Raw view of request text writes, reads and bounds values just as the
 * parsed tree does. expect_same_layout takes one text both ways and compares three writes against
 * the tree's writer output: the passed Raw without the Document, with it, and converted to a
 * Value. The other tests check text into a Document and read members, elements, numbers and size
 * bounds from the Raw it returns. The checked text must stay alive while any Raw taken from it is
 * read; the checked-build death test shows what happens otherwise.
 */
#include "json/raw.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/checked_text.h"
#include "json/parser.h"
#include "json/writer.h"

namespace orvex::json {
namespace {

// The reply text of a passed-through value must be the text of its tree.
void expect_same_layout(const std::string& text) {
  SCOPED_TRACE(text);
  const Result<Value> tree = parse(text);
  ASSERT_TRUE(tree.ok());
  Document doc;
  const Result<Raw> checked = check(text, doc);
  ASSERT_TRUE(checked.ok());
  const Raw raw = checked.value();
  // Without the document every container is laid out piece by piece; with it, long containers the
  // parser found already in the writer's layout may be copied whole, so both paths are held to the
  // same output.
  EXPECT_EQ(write(raw.passed()), write(tree.value()));
  std::string with_document;
  write_to(with_document, raw.passed(), &doc);
  EXPECT_EQ(with_document, write(tree.value()));
  // to_value builds a tree from the checked text, and writing that tree must agree as well.
  EXPECT_EQ(write(raw.to_value()), write(tree.value()));
}

TEST(RawLayout, WritesAsTheTree) {
  const char* cases[] = {
      R"({"b":1,"a":2})",
      R"( { "a" : [ 1 , 2.50 , -0 , 1E2 , 1e-400 , -1e-400 , 18446744073709551616 ] } )",
      R"({"a":1,"a":2,"\u0061":3})",
      R"({"\u0062":1,"a":{"z":[],"y":{}},"a\u0000":null})",
      R"(["\/\"\\\b\f\n\r\t","\u00e9\ud83d\ude00","\u001f\u007f","plain é"])",
      R"({"k":{"k":{"k":{"k":[{"b":true,"a":false}]}}}})",
      R"([[],{},"",0,-1,-9223372036854775808,9223372036854775808])",
      R"({"é":1,"e":2,"\u00e8":3,"z":4,"Z":5})",
      R"("only a string")",
      R"(123.456e-2)",
  };
  for (const char* text : cases) expect_same_layout(text);
}

// Random documents with unsorted, repeated and escaped keys, odd spacing and
// every number form, against the tree.
TEST(RawLayout, RandomDocumentsWriteAsTheirTrees) {
  // A fixed seed makes every generated document, and so any failure, reproducible.
  std::mt19937 rng(20261213);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* keys[] = {"a", "b", "\\u0061", "ab", "a\\/", "\\u00e9", "\\ud83d\\ude00", "", "Z"};
  const char* scalars[] = {
      "0",      "-0",      "1.0",         "1e3",  "-2.5E-3", "12345678901234567890",
      "\"x\"",  "\"\\n\"", "\"\\u0001\"", "true", "false",   "null",
      "1e-330", "7"};
  const char* spaces[] = {"", " ", "\n", "\t ", "\r\n"};
  std::function<std::string(int)> gen = [&](int depth) -> std::string {
    // Past depth 4 only scalars are made, which bounds nesting. Otherwise choices 0 and 1 both
    // give a scalar, so a value is a scalar half the time and an array or object a quarter each.
    const int what = depth > 4 ? 0 : pick(4);
    // One spacing string wraps the value and also surrounds each of an object's keys.
    std::string sp = spaces[pick(5)];
    if (what == 0 || what == 1) return sp + scalars[pick(14)] + sp;
    if (what == 2) {
      std::string out = "[";
      const int n = pick(4);
      for (int i = 0; i < n; ++i) out += (i ? "," : "") + gen(depth + 1);
      return sp + out + "]" + sp;
    }
    std::string out = "{";
    const int n = pick(6);
    for (int i = 0; i < n; ++i) {
      out += (i ? "," : "") + sp + "\"" + keys[pick(9)] + "\"" + sp + ":" + gen(depth + 1);
    }
    return sp + out + "}" + sp;
  };
  for (int i = 0; i < 2000; ++i) expect_same_layout(gen(0));
}

TEST(Raw, ReadsMembersElementsStringsAndNumbers) {
  const std::string text =
      R"({"ids":["a"," b ",7,null],"n":-12,"d":1.5,"s":"x\u00e9","s":"last","o":{}})";
  Document doc;
  const Raw root = check(text, doc).value();
  ASSERT_TRUE(root.is_object());

  std::vector<std::string> keys;
  root.for_each_member([&](std::string_view key, Raw) { keys.emplace_back(key); });
  EXPECT_EQ(keys, (std::vector<std::string>{"ids", "n", "d", "s", "s", "o"}));

  std::string scratch;
  EXPECT_EQ(root.member("s").string(scratch), "last");  // the later duplicate
  EXPECT_FALSE(root.member("missing").present());

  std::vector<std::string> elements;
  root.member("ids").for_each_element(
      [&](Raw e) { elements.emplace_back(e.is_string() ? e.string(scratch) : e.text()); });
  EXPECT_EQ(elements, (std::vector<std::string>{"a", " b ", "7", "null"}));

  int64_t n = 0;
  EXPECT_TRUE(root.member("n").fits_i64(&n));
  EXPECT_EQ(n, -12);
  EXPECT_TRUE(root.member("n").is_integer());
  EXPECT_FALSE(root.member("d").is_integer());
  // Read as the parser reads them: these are doubles.
  const CheckedText odd(
      R"([-0, 18446744073709551616, -9223372036854775809, 18446744073709551615])");
  std::vector<bool> integers;
  odd.raw().for_each_element([&](const Raw& n) { integers.push_back(n.is_integer()); });
  EXPECT_EQ(integers, (std::vector<bool>{false, false, false, true}));
  EXPECT_DOUBLE_EQ(root.member("d").number(), 1.5);
  EXPECT_EQ(root.member("d").number_value().kind(), Value::Kind::Double);
  EXPECT_TRUE(root.member("o").empty_container());
  EXPECT_FALSE(root.member("ids").empty_container());
}

// A number reads as an integer, and fits 64 signed bits, exactly when the parser says so.
TEST(Raw, NumbersAgreeWithTheParser) {
  // The cases straddle the i64 bounds: 9223372036854775807 fits, while 9223372036854775808 and
  // -9223372036854775809 do not.
  const char* const cases[] = {"0",
                               "-1",
                               "7",
                               "123456789012345678",
                               "-123456789012345678",
                               "1234567890123456789",
                               "9223372036854775807",
                               "9223372036854775808",
                               "-9223372036854775808",
                               "-9223372036854775809",
                               "18446744073709551615",
                               "-0",
                               "0.0",
                               "1.5",
                               "1e2",
                               "-2E-3"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const Result<Value> parsed = parse(text);
    ASSERT_TRUE(parsed.ok());
    const CheckedText checked(text);
    EXPECT_EQ(checked.raw().is_integer(), parsed.value().is_integer());
    int64_t from_raw = 0;
    int64_t from_value = 0;
    const bool raw_fits = checked.raw().fits_i64(&from_raw);
    EXPECT_EQ(raw_fits, parsed.value().fits_i64(&from_value));
    // The read values are compared only when both sides report a fit.
    if (raw_fits) {
      EXPECT_EQ(from_raw, from_value);
    }
  }
}

// Large containers are remembered by the checking parser and stepped over by lookup.
TEST(Raw, StepsOverLargeContainers) {
  std::string big = "[";
  for (int i = 0; i < 500; ++i)
    big += (i ? "," : "") + std::string("\"id") + std::to_string(i) + "\"";
  big += "]";
  // "a" holds the 500-id array directly and "b" holds it one level down, so each of them is a long
  // container the parser remembers.
  const std::string text = R"({"a":)" + big + R"(,"b":{"c":)" + big + R"(},"z":1})";
  Document doc;
  const Raw root = check(text, doc).value();
  std::vector<std::string> keys;
  root.for_each_member([&](std::string_view key, Raw value) {
    keys.emplace_back(key);
    if (key == "a") {
      EXPECT_EQ(value.text(), big);
    }
  });
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "z"}));
  EXPECT_GE(doc.write_room(), 2u);  // "b" and "c", or the root's three
  // String values counted while checking (keys are not values); a bound for small values.
  EXPECT_EQ(root.member("a").string_values_bound(), 500u);
  EXPECT_EQ(root.member("b").string_values_bound(), 500u);
  EXPECT_EQ(root.member("z").string_values_bound(), 0u);
  // Lengths: exact for the remembered containers, at least the length for small ones.
  struct Case {
    const char* member;
    size_t length;
  };
  for (const Case& c : {Case{"a", 500}, Case{"b", 1}, Case{"z", 0}}) {
    EXPECT_EQ(root.member(c.member).length_bound(), c.length) << c.member;
  }
  EXPECT_EQ(root.length_bound(), 3u);  // the root is long too
  Document small_doc;
  const Raw small = check(R"({"s":[{},{"k":","},[]],"e":[]})", small_doc).value();
  // The comma inside the string "," must not count as a separator. For small containers only a
  // lower bound is promised, here 3 and 2.
  EXPECT_GE(small.member("s").length_bound(), 3u);
  EXPECT_GE(small.length_bound(), 2u);
}

#if defined(ORVEX_CHECKS)
// The checked builds run under AddressSanitizer: a Raw read after its text is
// gone stops there instead of reading freed bytes.
TEST(Raw, ReadingATextThatIsGoneIsCaught) {
  // The 100-byte text keeps its bytes in a heap allocation. The text is destroyed at the end of
  // the inner scope while the Document and the Raw live on, so member("a") reads freed memory and
  // AddressSanitizer stops the process with that report.
  EXPECT_DEATH(
      {
        Document doc;
        Raw raw;
        {
          const std::string text = R"({"a":")" + std::string(100, 'x') + R"("})";
          raw = check(text, doc).value();
        }
        (void)raw.member("a");
      },
      "heap-use-after-free");
}
#endif

}  // namespace
}  // namespace orvex::json
