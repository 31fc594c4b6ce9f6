/*
 * Tests the JSON reader through parse() and Parser::read_members(). The cases cover strings with
 * special bytes, number kinds as the writer prints them, error texts with their positions, the
 * nesting limit, member-by-member reading, and Value helpers. Expected errors are built as the
 * message plus position_suffix(text, consumed), so each case gives only how many bytes had been
 * read when reading stopped. The Recorder handler drives read_members, and shows that a refusal, a
 * skipped member and a failed read all come back through the same Status.
 */
#include "json/parser.h"

#include <gtest/gtest.h>

#include <cmath>

#include "json/writer.h"

namespace orvex::json {
namespace {

// Returns the error's detail (the message and its position), or "" after success.
template <typename R>
std::string detail(const R& result) {
  // Returning "" on success lets a failing EXPECT_EQ print the whole error text, and makes a
  // success unequal to any expected message.
  return result.ok() ? "" : result.error().detail();
}

// A quote, backslash, control character or multi-byte character at every
// position of the first words of a string, against what the byte-by-byte reading gives.
TEST(ParseString, SpecialBytesAtEveryPosition) {
  // k bytes of 'a' move each special byte through the first 20 positions of the string body, so
  // every alignment of those words is tried.
  for (size_t k = 0; k < 20; ++k) {
    const std::string before(k, 'a');
    auto escaped = parse("\"" + before + "\\n\u00e9\\\"xyzxyzxyz\"");
    ASSERT_TRUE(escaped.ok()) << k << ": " << detail(escaped);
    EXPECT_EQ(escaped.value().as_string(), before + "\n\u00e9\"xyzxyzxyz") << k;

    auto plain = parse("[\"" + before + "\",\"" + before + "\u00e9\"]");
    ASSERT_TRUE(plain.ok()) << k << ": " << detail(plain);
    EXPECT_EQ(plain.value().as_array()[1].as_string(), before + "\u00e9") << k;

    for (char control : {'\x01', '\x1f', '\t'}) {
      // The opening quote is column 1 and the k letters follow it, so the control byte, counted as
      // read, is column k+2. For example, k=0 gives column 2.
      EXPECT_EQ(
          detail(parse("\"" + before + control + "bcdefghij\"")),
          "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
              std::to_string(k + 2))
          << k;
    }
    // An unterminated string has read its quote and k letters, so reading stops at column k+1.
    EXPECT_EQ(detail(parse("\"" + before)),
              "EOF while parsing a string at line 1 column " + std::to_string(k + 1))
        << k;
  }
}

// 2^64-1 is still UInt and one more becomes a double. -2^63 is still Int and one less becomes a
// double. "-0" is a double, so its sign survives. Underflow such as 1E-400 reads as a signed zero,
// not an error. Doubles are written with a fraction or exponent.
TEST(ParseNumber, KindsAndValues) {
  struct Case {
    const char* text;
    Value::Kind kind;
    const char* written;
  } cases[] = {
      {"0", Value::Kind::UInt, "0"},
      {"18446744073709551615", Value::Kind::UInt, "18446744073709551615"},
      {"18446744073709551616", Value::Kind::Double, "1.8446744073709552e19"},
      {"-5", Value::Kind::Int, "-5"},
      {"-9223372036854775808", Value::Kind::Int, "-9223372036854775808"},
      {"-9223372036854775809", Value::Kind::Double, "-9.223372036854776e18"},
      {"-0", Value::Kind::Double, "-0.0"},
      {"1.0", Value::Kind::Double, "1.0"},
      {"1e2", Value::Kind::Double, "100.0"},
      {"0.1", Value::Kind::Double, "0.1"},
      {"1E-400", Value::Kind::Double, "0.0"},
      {"-1e-400", Value::Kind::Double, "-0.0"},
      {"4.9406564584124654e-324", Value::Kind::Double, "5e-324"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << detail(v);
    EXPECT_EQ(v.value().kind(), c.kind) << c.text;
    EXPECT_EQ(write(v.value()), c.written) << c.text;
  }
}

// consumed counts the offending byte as read. In "[1 2]" reading stops after the '2', the 4th
// byte. In "tru " it stops after the space that should have been 'e'. Range errors read the whole
// number first (5 and 10001 bytes).
TEST(Parse, ErrorsWithPositions) {
  struct Case {
    std::string text;
    std::string message;
    size_t consumed;
  } cases[] = {
      {"", "EOF while parsing a value", 0},
      {"[1,2", "EOF while parsing a list", 4},
      {"{\"a\":1", "EOF while parsing an object", 6},
      {"\"abc", "EOF while parsing a string", 4},
      {"{\"a\" 1}", "expected `:`", 6},
      {"[1 2]", "expected `,` or `]`", 4},
      {"{\"a\":1 \"b\"}", "expected `,` or `}`", 8},
      {"tru ", "expected ident", 4},
      {"x", "expected value", 1},
      {"\"\\x\"", "invalid escape", 3},
      {"01", "invalid number", 2},
      {"-", "EOF while parsing a value", 1},
      {"-a", "invalid number", 2},
      {"1.e5", "invalid number", 3},
      {"1e400", "number out of range", 5},
      {std::string("1") + std::string(10000, '0'), "number out of range", 10001},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string", 3},
      {"{1:2}", "key must be a string", 2},
      {"\"\\udc00\"", "lone leading surrogate in hex escape", 7},
      {"\"\\ud800x\"", "unexpected end of hex escape", 8},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape", 13},
      {"[1,]", "trailing comma", 4},
      {"{\"a\":1,}", "trailing comma", 8},
      {"[1] x", "trailing characters", 5},
      {"[\n\n  x]", "expected value", 6},
  };
  for (const Case& c : cases) {
    const Result<Value> v = parse(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().kind(), Error::Kind::kInvalidRequest);
    EXPECT_EQ(v.error().detail(), c.message + position_suffix(c.text, c.consumed))
        << c.text.substr(0, 40);
  }
}

TEST(Parse, PositionSuffixCountsLinesAndColumns) {
  EXPECT_EQ(position_suffix("abc", 1), " at line 1 column 1");
  EXPECT_EQ(position_suffix("ab\ncd\nef", 7), " at line 3 column 1");
  EXPECT_EQ(position_suffix("ab\n", 3), " at line 2 column 0");
}

// 127 brackets are accepted. The 128th '[' fails, and because it counts as read the error is at
// column 128.
TEST(Parse, NestingLimit) {
  std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse(ok).ok());
  std::string deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  EXPECT_EQ(detail(parse(deep)), "recursion limit exceeded at line 1 column 128");
  // A million brackets stop at the limit instead of exhausting the stack.
  EXPECT_EQ(detail(parse(std::string(1000000, '['))),
            "recursion limit exceeded at line 1 column 128");
}

// The first "b" is replaced by the later 2, even though it came before "a" in the input.
TEST(Parse, StringsAndObjects) {
  auto v = parse(R"({"b":"\u00e9\ud83d\ude00\n\/","a":[true,false,null],"b":2})");
  ASSERT_TRUE(v.ok()) << detail(v);
  // A key given twice keeps its later value; members come out sorted.
  EXPECT_EQ(write(v.value()), R"({"a":[true,false,null],"b":2})");
  auto s = parse(R"("\u00e9\ud83d\ude00\n\/\u0000")");
  ASSERT_TRUE(s.ok());
  // The decoded bytes are é (2), the emoji from its surrogate pair (4), newline, slash and NUL (1
  // each), 9 in all. The explicit length is needed because a C string would end at the NUL.
  EXPECT_EQ(s.value().as_string(), std::string("é😀\n/\0", 9));
}

// Keeps each member's value as text, leaves members whose key starts with "_"
// alone, refuses a key "stop" and a top-level value that is no object, and
// refuses an object without "a" at its end.
class Recorder final : public MemberHandler {
 public:
  // Collects "key=written value;" for each member read. on_end looks for "a=" in it, so presetting
  // it turns off the end refusal.
  std::string seen;

  Status on_member(std::string_view key, MemberValue& value) override {
    // A refusal is placed just after the bytes read so far. For {"a":1,"stop":2} that is the key's
    // closing quote, byte 13, because the colon is not read yet.
    if (key == "stop") return value.error("stopped");
    // The parser skips a value left alone, and still checks it: the "_skip":[1,}] case fails at
    // byte 19.
    if (key.starts_with("_")) return {};
    Result<Value> v = value.read();
    // Passing the read's error on unchanged keeps its detail identical to whole parsing.
    if (!v.ok()) return std::move(v).error();
    seen += std::string(key) + "=" + write(v.value()) + ";";
    return {};
  }
  Status on_end(ReadPoint& end) override {
    if (seen.find("a=") == std::string::npos) return end.error("no a");
    return {};
  }
  Status on_other(const Value& value, ReadPoint& end) override {
    return end.error("not an object: " + write(value));
  }
};

// Members come out in input order, duplicates included. Only nested objects are sorted, by the
// writer. A refusal at the end sits after the closing brace: 7 for {"b":1}, 2 for {}.
TEST(ReadMembers, HandsOverMembersInInputOrderAndRefusesWhereTheHandlerStands) {
  struct Case {
    const char* text;
    std::string seen;  // members kept, or the error message
    size_t consumed;   // for an error
  } cases[] = {
      {R"( {"b":[1, 2],"a":{"y":1,"x":2},"b":null} )", "b=[1,2];a={\"x\":2,\"y\":1};b=null;", 0},
      {R"({"_skip":[{"deep":[]}],"a":1})", "a=1;", 0},
      {R"({"a":1,"stop":2})", "stopped", 13},
      {R"({"a":1,"_skip":[1,}])", "expected value", 19},
      {R"({"b":1})", "no a", 7},
      {R"({})", "no a", 2},
      {R"( [1,{}])", "not an object: [1,{}]", 7},
      {R"("x")", "not an object: \"x\"", 3},
      {"{\"a\":1", "EOF while parsing an object", 6},
      {"{\"a\" 1}", "expected `:`", 6},
  };
  for (const Case& c : cases) {
    Parser parser(c.text);
    Recorder recorder;
    // finish() succeeds after the first case because only white space trails the object.
    if (const Status read = parser.read_members(recorder); read.ok()) {
      EXPECT_EQ(recorder.seen, c.seen) << c.text;
      EXPECT_TRUE(parser.finish().ok()) << c.text;
    } else {
      EXPECT_EQ(read.error().detail(), c.seen + position_suffix(c.text, c.consumed)) << c.text;
    }
  }
}

// The object's own syntax errors read the same whether the object is parsed
// whole or member by member.
TEST(ReadMembers, SyntaxErrorsMatchWholeParsing) {
  // "{\"a\":1} x" is accepted by read_members and fails only in finish(), which is why the two are
  // chained.
  for (const char* text : {"{", "{\"a\"", "{\"a\":", "{\"a\":1", "{\"a\":1 \"b\":2}", "{\"a\":1,}",
                           "{\"a\":1,", "{1:2}", "{\"a\":[}", "{\"a\" 1}", "{\"a\":1} x", "{,}"}) {
    const Result<Value> whole = parse(text);
    ASSERT_FALSE(whole.ok()) << text;
    Parser parser(text);
    Recorder recorder;
    recorder.seen = "a=";  // no refusal at the end
    Status read = parser.read_members(recorder);
    if (read.ok()) read = parser.finish();
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error().detail(), whole.error().detail()) << text;
  }
}

TEST(Value, PointerAndHelpers) {
  // The pointer follows JSON Pointer escapes: ~1 reads as '/' and ~0 as '~'. Index 2 is past the
  // array's end, and "01" is refused for its leading zero.
  auto parsed = parse(R"({"a":{"b/c":[10,{"~k":true}]},"n":-3,"d":2.5})");
  ASSERT_TRUE(parsed.ok());
  const Value* v = &parsed.value();
  ASSERT_NE(v->at_pointer("/a/b~1c/1/~0k"), nullptr);
  EXPECT_TRUE(v->at_pointer("/a/b~1c/1/~0k")->is_true());
  EXPECT_EQ(v->at_pointer("/a/b~1c/2"), nullptr);
  EXPECT_EQ(v->at_pointer("/a/b~1c/01"), nullptr);
  int64_t n = 0;
  EXPECT_TRUE(v->get("n")->fits_i64(&n));
  EXPECT_EQ(n, -3);
  // 2.5 has a fraction, so fits_i64 returns false even though number() gives it.
  EXPECT_FALSE(v->get("d")->fits_i64(&n));
  EXPECT_EQ(v->get("d")->number(), 2.5);
  EXPECT_EQ(Value(5), Value(uint64_t{5}));
}

}  // namespace
}  // namespace orvex::json
