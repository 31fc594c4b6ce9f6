#include "json/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace orvex::json::scan {
namespace {

const char* end_of_run_bytewise(const char* p, const char* end, bool stop_past_ascii) {
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || (stop_past_ascii && c >= 0x80)) break;
    ++p;
  }
  return p;
}

// Whatever stops a run, wherever it falls in a sixteen- or eight-byte block or
// the bytes after them, and whatever follows it (bytes past ASCII, further
// stops), the first one is found; past ASCII too when that stops the run.
TEST(Scan, EndOfRunFindsTheFirstStop) {
  const std::string fill = "aZ~ \x7f\x80\xc3\xa9\xff";
  const std::string stops = std::string("\"\\\x1f\n", 4) + std::string(1, '\0');
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 56, 'x');
    for (char& c : text) c = fill[random() % fill.size()];
    const int stop_count = static_cast<int>(random() % 3);
    for (int i = 0; i < stop_count && !text.empty(); ++i)
      text[random() % text.size()] = stops[random() % stops.size()];
    const char* begin = text.data();
    const char* end = begin + text.size();
    ASSERT_EQ(end_of_run(begin, end) - begin, end_of_run_bytewise(begin, end, false) - begin)
        << "round " << round;
    ASSERT_EQ(run_end<true>(begin, end) - begin, end_of_run_bytewise(begin, end, true) - begin)
        << "round " << round;
  }
}

}  // namespace
}  // namespace orvex::json::scan
