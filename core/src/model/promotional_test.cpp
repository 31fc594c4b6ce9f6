#include "model/promotional.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/pre_check_probe.h"

namespace orvex::ops {
namespace {

TEST(Promotional, RecognisesEachFamily) {
  const struct {
    const char* text;
    bool promotional;
  } kCases[] = {
      {"This video is brought to you by NordVPN.", true},
      {"Sign up with my link for a free trial.", true},
      {"本视频由老虎证券赞助", true},
      {"新用户开户还可以领取福利", true},
      {"记得点赞订阅", true},
      {"Download  the\n app today", true},  // white space collapsed first
      {"\u017Fkill\u017Fhare", true},       // long s: the engine's case folding counts
      {"li\u212Ae and subscribe", true},    // Kelvin sign for k
      {"We grew revenue by eight percent.", false},
      {"   ", false},
      {"", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(is_promotional(c.text), c.promotional) << c.text;
}

// Each family answers the same with and without its literal pre-check, on texts
// made of its own literals, letter cases, case-fold traps and white space.
TEST(Promotional, PreCheckNeverChangesAMatch) {
  uint32_t seed = 1;
  for (const regex::Pattern* family : promotional_patterns()) {
    const regex::Pattern plain{family->source()};
    for (const std::string& text : regex::pre_check_probe_texts(family->source(), seed++, 4000)) {
      ASSERT_EQ(family->is_match(text), plain.is_match(text)) << family->source() << " on " << text;
    }
  }
}

}  // namespace
}  // namespace orvex::ops
