// Passed-through containers already in the writer's layout are copied whole;
// every other one must still come out as its tree is written.
#include <gtest/gtest.h>

#include <string>

#include "json/parser.h"
#include "json/raw.h"
#include "json/writer.h"

namespace orvex::json {
namespace {

// `"s0","s1",...` up to `n` ids: plain text that stands as the writer writes it.
std::string ids(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? ",\"s" : "\"s") + std::to_string(i) + "\"";
  return out;
}

// A text of exactly `size` bytes: an array of one string padded to length.
std::string array_of_size(size_t size) {
  return "[\"" + std::string(size - 4, 'x') + "\"]";
}

struct LayoutCase {
  const char* name;
  std::string text;
  bool copied;  // whether the whole value takes the copy path
};

TEST(RawLayoutCopy, CopiesOnlyWhatTheWriterWouldWriteUnchanged) {
  const std::string list = "[" + ids(20) + "]";
  const LayoutCase cases[] = {
      {"plain ids", list, true},
      {"sorted object", R"({"op":"keep","span_ids":)" + list + "}", true},
      {"keys ordered by bytes", R"({"Z":0,"a":1,"ab":2,"x":)" + list + R"(,"z":3,"é":4})", true},
      {"utf-8 and empty containers", R"(["é😀",[],{},"",)" + ids(12) + "]", true},
      {"utf-8, DEL unescaped", "[\"\x7f\xc3\xa9\"," + ids(14) + "]", true},
      {"literals and short integers",
       "[true,false,null,0,-1,7,123456789012345678,-123456789012345678," + ids(4) + "]", true},
      {"exactly 64 bytes", array_of_size(64), true},
      {"63 bytes, not remembered", array_of_size(63), false},
      {"space after a comma", "[" + ids(10) + ", " + ids(10) + "]", false},
      {"newline before the end", "[" + ids(20) + "\n]", false},
      {"space around a colon", R"({"op" :"keep","span_ids":)" + list + "}", false},
      {"space inside a nested small array", "[" + ids(20) + ",[1, 2]]", false},
      {"escaped slash", R"(["a\/b",)" + ids(20) + "]", false},
      {"escaped letter", R"(["\u0061",)" + ids(20) + "]", false},
      {"escaped newline", R"(["a\nb",)" + ids(20) + "]", false},
      {"escaped key", R"({"\u0061":1,"b":)" + list + "}", false},
      {"unsorted keys", R"({"span_ids":)" + list + R"(,"op":"keep"})", false},
      {"prefix key after its extension", R"({"ab":1,"a":)" + list + "}", false},
      {"duplicate keys", R"({"a":1,"a":)" + list + "}", false},
      {"nested unsorted small object", "[" + ids(20) + R"(,{"b":1,"a":2}])", false},
      {"nested duplicate in small object", "[" + ids(20) + R"(,{"a":1,"a":2}])", false},
      {"fraction 1.0", "[1.0," + ids(20) + "]", false},
      {"fraction 0.5", "[0.5," + ids(20) + "]", false},
      {"exponent 1e2", "[1e2," + ids(20) + "]", false},
      {"negative zero", "[-0," + ids(20) + "]", false},
      {"20 digits", "[10000000000000000000," + ids(20) + "]", false},
      {"19 digits, left to the piecewise layout", "[1234567890123456789," + ids(20) + "]", false},
      {"beyond i64", "[-9223372036854775809," + ids(20) + "]", false},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Value> tree = parse(c.text);
    ASSERT_TRUE(tree.ok());
    Document doc;
    const Result<Raw> checked = check(c.text, doc);
    ASSERT_TRUE(checked.ok());
    const Raw raw = checked.value();
    EXPECT_EQ(doc.canonical_end(raw.text().data()) != nullptr, c.copied);
    std::string laid_out;
    write_to(laid_out, raw.passed(), &doc);
    EXPECT_EQ(laid_out, write(tree.value()));
    if (c.copied) {
      EXPECT_EQ(laid_out, c.text);
    }
  }
}

// A long canonical container inside one that is not is still copied whole,
// and the outer one laid out around it.
TEST(RawLayoutCopy, CopiesInnerContainersOfAnIrregularOne) {
  const std::string inner = "[" + ids(30) + "]";
  const std::string text = R"({ "z" : )" + inner + R"(, "a" : [1.50, )" + inner + "]}";
  Document doc;
  const Result<Raw> checked = check(text, doc);
  ASSERT_TRUE(checked.ok());
  EXPECT_EQ(doc.canonical_end(text.data()), nullptr);
  const char* first = text.data() + text.find('[');
  EXPECT_EQ(doc.canonical_end(first), first + inner.size());
  const char* second = text.data() + text.rfind('[');
  EXPECT_EQ(doc.canonical_end(second), second + inner.size());
  std::string laid_out;
  write_to(laid_out, checked.value().passed(), &doc);
  EXPECT_EQ(laid_out, R"({"a":[1.5,)" + inner + R"(],"z":)" + inner + "}");
}

// A copied container is handed over in pieces no larger than the writer's.
TEST(RawLayoutCopy, StreamsALongCopyInPieces) {
  const std::string text = "[" + ids(20000) + "]";
  Document doc;
  const Result<Raw> checked = check(text, doc);
  ASSERT_TRUE(checked.ok());
  ASSERT_NE(doc.canonical_end(text.data()), nullptr);
  for (const size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) {
    SCOPED_TRACE(chunk);
    std::string streamed;
    size_t largest = 0;
    std::string out = "head";
    write_chunked(
        out, checked.value().passed(), chunk,
        [&](std::string& piece) {
          largest = std::max(largest, piece.size());
          streamed += piece;
          piece.clear();
        },
        &doc);
    streamed += out;
    EXPECT_EQ(streamed, "head" + text);
    EXPECT_LE(largest, std::max<size_t>(chunk, 4 + 1));
  }
}

}  // namespace
}  // namespace orvex::json
