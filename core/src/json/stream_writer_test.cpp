/*
 * Checks StreamWriter against the tree writer. Each Case pairs a sequence of writer calls with the
 * Value tree it should equal, and write() must give the same text for both; Written adapts a
 * lambda to Writable so the call sequences can go through write() and write_chunked(). Further
 * tests sweep short strings over every length and escape position, check that chunked output joins
 * back to the whole text with each handed-over piece under a bound, and, when ORVEX_CHECKS is set,
 * that misordered calls fail a check.
 */
#include "json/stream_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "json/writer.h"

namespace orvex::json {
namespace {

// A value written by `write_fn`, for the writer entry points.
class Written final : public Writable {
 public:
  explicit Written(std::function<void(StreamWriter&)> write_fn) : write_fn_(std::move(write_fn)) {}
  void write(StreamWriter& out) const override { write_fn_(out); }

 private:
  // Called once per write(); it gets the writer that the entry point builds.
  std::function<void(StreamWriter&)> write_fn_;
};

// The same value as a stream of calls and as a tree: the texts must match.
struct Case {
  const char* name;
  std::function<void(StreamWriter&)> stream;
  std::function<Value()> tree;
};

// 400 four-byte pieces make 1600 bytes, far above the 48-byte local limit, so this string always
// takes the escaped, chunked path; every seventh piece (58 in all) holds a quote, a newline, a
// backslash and byte 0x01, and the rest hold two ASCII letters and two non-ASCII bytes.
const std::string kLong = [] {
  std::string s;
  for (int i = 0; i < 400; ++i) s += i % 7 == 0 ? "\"\n\\\x01" : "ab\xc3\xa9";
  return s;
}();

std::vector<Case> cases() {
  return {
      {"empty object",
       [](StreamWriter& w) {
         w.begin_object();
         w.end_object();
       },
       [] { return Value(Object{}); }},
      {"empty array",
       [](StreamWriter& w) {
         w.begin_array();
         w.end_array();
       },
       [] { return Value(Array{}); }},
      {"scalars in an array",
       [](StreamWriter& w) {
         w.begin_array();
         w.null();
         w.boolean(true);
         w.boolean(false);
         w.integer(0);
         w.integer(-17);
         // The longest integer text, 20 characters with its sign, which still fits the writer's
         // 24-byte buffer.
         w.integer(std::numeric_limits<int64_t>::min());
         w.string("");
         // A tab, quotes, a backslash and 0x1f: each one stops copy_plain, so the string is
         // escaped.
         w.string("tab\there \"q\" \\ \x1f");
         // Doubles have no StreamWriter method of their own, so they go in through value().
         w.value(Value(2.5));
         w.end_array();
       },
       [] {
         Array a;
         a.emplace_back(nullptr);
         a.emplace_back(true);
         a.emplace_back(false);
         // Value::integer(0) is stored as u64 (non-negative), so this also checks that both
         // writers print the two integer tags the same way.
         a.push_back(Value::integer(0));
         a.push_back(Value::integer(-17));
         a.push_back(Value::integer(std::numeric_limits<int64_t>::min()));
         a.emplace_back("");
         a.emplace_back("tab\there \"q\" \\ \x1f");
         a.emplace_back(2.5);
         return Value(std::move(a));
       }},
      {"nested members",
       [](StreamWriter& w) {
         w.begin_object();
         // Keys a, b, c and x, y are given in increasing byte order, as the writer's key check
         // requires.
         w.key("a");
         w.begin_array();
         w.begin_object();
         w.end_object();
         w.begin_array();
         w.integer(1);
         w.end_array();
         w.end_array();
         w.key("b");
         w.begin_object();
         w.key("x");
         w.null();
         w.key("y");
         w.string("z");
         w.end_object();
         w.key("c");
         w.integer(3);
         w.end_object();
       },
       [] {
         Array inner;
         inner.push_back(Value::integer(1));
         Array list;
         list.emplace_back(Object{});
         list.emplace_back(std::move(inner));
         Object b;
         b.set("x", nullptr);
         b.set("y", "z");
         // Object::set inserts in sorted position, so the tree's member order matches the stream's
         // whatever order set is called in.
         Object out;
         out.set("a", std::move(list));
         out.set("b", std::move(b));
         out.set("c", Value::integer(3));
         return Value(std::move(out));
       }},
      {"string in parts",
       [](StreamWriter& w) {
         w.begin_array();
         // Plain short parts are copied into the local buffer; "tr\"im" and "\n" fail copy_plain,
         // which flushes the buffer and escapes that part; the empty part adds nothing.
         w.string({"unknown op: ", "tr\"im", "", "\n"});
         // kLong goes to append_escaped_chunked and the buffer restarts, so "]" and the closing
         // quote are laid out locally again.
         w.string({"span: ", kLong, "]"});
         // An empty list of parts writes just the two quotes.
         w.string({});
         w.end_array();
       },
       [] {
         Array a;
         a.emplace_back("unknown op: tr\"im\n");
         a.emplace_back("span: " + kLong + "]");
         a.emplace_back("");
         return Value(std::move(a));
       }},
      {"long strings among many elements",
       [](StreamWriter& w) {
         w.begin_object();
         w.key("ids");
         w.begin_array();
         // 300 elements give after_value many points at which to hand text over; the ids run up to
         // 299 * 7919 = 2367781, seven digits.
         for (int i = 0; i < 300; ++i) w.string(std::to_string(i * 7919));
         w.end_array();
         w.key("text");
         w.string(kLong);
         w.end_object();
       },
       [] {
         Array ids;
         for (int i = 0; i < 300; ++i) ids.emplace_back(std::to_string(i * 7919));
         Object out;
         out.set("ids", std::move(ids));
         out.set("text", kLong);
         return Value(std::move(out));
       }},
  };
}

TEST(StreamWriter, WritesWhatTheTreeWriterWrites) {
  for (const Case& c : cases()) {
    EXPECT_EQ(write(Written(c.stream)), write(c.tree())) << c.name;
  }
}

// Short strings take a path of their own, by length: every length up to a few
// words, with a byte that needs an escape at each position or none.
TEST(StreamWriter, ShortStringsOfEveryLengthAndStop) {
  // Lengths 0 to 20 cover all three paths of copy_plain: a byte loop below 4, two overlapping
  // 4-byte words from 4 to 7, and 8-byte words with an overlapping last word from 8 (length 11
  // reads words at 0 and 3).
  for (size_t length = 0; length <= 20; ++length) {
    for (size_t stop = 0; stop <= length; ++stop) {  // stop == length: no stop
      for (char stop_byte : {'"', '\\', '\x1f', '\x7f', '\xc3'}) {
        std::string s(length, 'x');
        if (stop < length) s[stop] = stop_byte;
        EXPECT_EQ(write(Written([&](StreamWriter& w) {
                    w.begin_array();
                    w.string(s);
                    // The joined pair puts a second part right after the first in the local
                    // buffer, testing offsets within it.
                    w.string({s, s});
                    w.end_array();
                  })),
                  "[" + write(Value(s)) + "," + write(Value(s + s)) + "]")
            << "length " << length << ", stop at " << stop << ", byte " << int(stop_byte);
      }
    }
  }
}

// In pieces: the same text, and what is held before a piece is handed over
// stays within a piece and one escaped run of a long string.
TEST(StreamWriter, ChunkedTextMatchesAndStaysBounded) {
  for (const Case& c : cases()) {
    const std::string whole = write(c.tree());
    // From one byte, which forces a hand-over at nearly every element, to 64 KiB, which may hold a
    // whole case.
    for (size_t chunk : {size_t{1}, size_t{5}, size_t{64}, size_t{1} << 16}) {
      std::string joined;
      size_t largest = 0;
      const std::function<void(std::string&)> flush = [&](std::string& text) {
        largest = std::max(largest, text.size());
        joined += text;
        text.clear();
      };
      // The leading "<" checks that write_chunked appends to `out` rather than replacing it.
      std::string out = "<";
      write_chunked(out, Written(c.stream), chunk, flush);
      joined += out;
      EXPECT_EQ(joined, "<" + whole) << c.name << ", chunk " << chunk;
      // The longest single element here is a short string; long strings are
      // cut in runs of chunk / 8 bytes, 6 bytes each at most when escaped.
      const size_t bound = chunk + 6 * std::max<size_t>(chunk / 8, 1) + 32;
      // With chunk 64 the bound is 64 + 6 * 8 + 32 = 144 bytes; with chunk 1 it is 1 + 6 + 32 =
      // 39.
      EXPECT_LE(largest, bound) << c.name << ", chunk " << chunk;
    }
  }
}

#if defined(ORVEX_CHECKS)
// Each call list breaks one rule: keys out of order (b before a), a value in an object without its
// key, an array closed as an object, and an array left open, which the complete() check in write()
// rejects.
TEST(StreamWriterDeathTest, RejectsMisorderedCalls) {
  EXPECT_DEATH(write(Written([](StreamWriter& w) {
                 w.begin_object();
                 w.key("b");
                 w.null();
                 w.key("a");
                 w.null();
                 w.end_object();
               })),
               "check failed");
  EXPECT_DEATH(write(Written([](StreamWriter& w) {
                 w.begin_object();
                 w.null();
                 w.end_object();
               })),
               "check failed");
  EXPECT_DEATH(write(Written([](StreamWriter& w) {
                 w.begin_array();
                 w.end_object();
               })),
               "check failed");
  EXPECT_DEATH(write(Written([](StreamWriter& w) { w.begin_array(); })), "check failed");
}
#endif

}  // namespace
}  // namespace orvex::json
