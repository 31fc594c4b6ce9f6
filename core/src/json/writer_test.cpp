/*
 * Checks the writer. A table of doubles is compared with their expected layout, and string escapes
 * are limited to quotes, backslashes and control bytes. Object keys come out sorted and integers
 * plain. Chunked output joins back to the whole text while each handed-over piece stays under
 * twice the chunk size. With checks on, written_size stops on a passed-through value.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/checked_text.h"

namespace orvex::json {
namespace {

TEST(WriteDouble, LayoutTable) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {3.0, "3.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1000000000000000.0, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.2345e20, "1.2345e20"},
      {-1e300, "-1e300"},
      {123456.789, "123456.789"},
      {0.6187, "0.6187"},
      {-0.14, "-0.14"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    std::string out;
    write_double(out, c.value);
    EXPECT_EQ(out, c.text) << "value " << c.text;
  }
}

TEST(WriteString, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string in;
    const char* out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/ \x7f", "\"/ \x7f\""},
      {"剪成90秒 é", "\"剪成90秒 é\""},
  };
  for (const Case& c : cases) {
    std::string out;
    write_string(out, c.in);
    EXPECT_EQ(out, c.out) << "input " << c.out;
  }
}

// Keys sort bytewise: uppercase Z comes before lowercase letters, and the two-byte é after all
// ASCII keys.
TEST(Write, ObjectsSortKeysAndIntegersArePlain) {
  Object o;
  o.set("version", "0.1.0");
  o.set("name", "orvex-core");
  o.set("b", Value::integer(-5));
  o.set("a", Array{Value(uint64_t{18446744073709551615ull}), Value(nullptr), Value(true)});
  o.set("Z", Object());
  o.set("é", 1);
  EXPECT_EQ(
      write(Value(o)),
      R"({"Z":{},"a":[18446744073709551615,null,true],"b":-5,"name":"orvex-core","version":"0.1.0","é":1})");
}

// Pieces join to the whole text, and the held text stays within twice the
// piece size even for strings and keys far longer than a piece.
TEST(Write, ChunkedPiecesJoinToTheWholeTextWithinABoundedBuffer) {
  constexpr size_t kChunk = 1024;
  std::string long_text(5000, 'x');
  for (size_t i = 0; i < long_text.size(); i += 7) long_text[i] = '\n';  // escapes double the size
  Object inner;
  inner.set(long_text, Array{Value(long_text), Value(1.0 / 3), Value(-1e300), Value("short")});
  Array items;
  // Odd indices copy the large inner object, and even ones are small doubles written in exponent
  // form, such as 2e-7.
  for (int i = 0; i < 50; ++i) items.emplace_back(i % 2 ? Value(inner) : Value(i * 1e-7));
  Object top;
  top.set("items", std::move(items));
  top.set("text", long_text);
  const Value whole(std::move(top));

  std::string joined;
  size_t largest = 0;
  // Starting the buffer with [ checks that write_chunked appends to existing text and that this
  // text is handed over with its own.
  std::string buffer = "[";
  write_chunked(buffer, whole, kChunk, [&](std::string& text) {
    largest = std::max(largest, text.size());
    joined += text;
    // The callback empties the text it takes, as write_chunked requires, so each flush starts a
    // new piece.
    text.clear();
  });
  joined += buffer;
  EXPECT_EQ(joined, "[" + write(whole));
  EXPECT_LT(largest, 2 * kChunk);
}

#if defined(ORVEX_CHECKS)
// A passed-through value is laid out only with its document: sizing one is caught.
TEST(WrittenSize, APassedThroughPartIsCaught) {
  const CheckedText text(R"({"a":[1,2]})");
  // The tree built from the text is written at 11 bytes, the length of the input itself.
  EXPECT_EQ(written_size(text.raw().to_value()), 11u);
  Array list;
  list.push_back(text.raw().passed());
  EXPECT_DEATH((void)written_size(Value(std::move(list))),
               "check failed: v.kind\\(\\) != Value::Kind::Raw");
}
#endif

}  // namespace
}  // namespace orvex::json
