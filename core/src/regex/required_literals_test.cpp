#include "regex/required_literals.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <set>
#include <string>
#include <vector>

#include "regex/pattern.h"
#include "regex/pre_check_probe.h"

namespace orvex::regex {
namespace {

std::string utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

bool in_caseless_literal_ranges(char32_t cp) {
  return (cp >= 0x3000 && cp <= 0x30FF) || (cp >= 0x4E00 && cp <= 0x9FFF);
}

// Every scalar value for which `keep` holds, as one UTF-8 text.
template <typename Keep>
std::string scalar_values(Keep keep) {
  std::string out;
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    if ((cp < 0xD800 || cp > 0xDFFF) && keep(cp)) out += utf8(cp);
  }
  return out;
}

TEST(RequiredLiterals, ReadFromTheSource) {
  using Texts = std::vector<std::string>;
  const struct {
    const char* source;
    std::optional<Texts> texts;  // sorted; nullopt: no usable pre-check
  } kCases[] = {
      {"alpha|beta|gamma", Texts{"alpha", "beta", "gamma"}},
      {"(?i)Moomoo|moomoo|NordVPN", Texts{"moomoo", "nordvpn"}},
      {R"(Interactive\s*Brokers|\bIBKR\b)", Texts{"IBKR", "Interactive"}},
      {R"(Raid(?:\s*Shadow\s*Legends)?)", Texts{"Raid"}},  // an optional group adds nothing
      {R"(use (?:my )?code)", Texts{"use "}},              // of equal length the first is taken
      {R"(sponsor(?:ed)? by)", Texts{"sponsor"}},
      {R"((?:please\s+)?(?:like\s+subscribe|hit(?:\s+the)?\s+bell))", Texts{"bell", "subscribe"}},
      {R"(i'?m about to interview)",
       Texts{"m about to interview"}},  // an optional character ends a run
      {R"(\d[\d,]*\s*followers|^alright\.?$)", Texts{"alright", "followers"}},
      {R"(goodbye\.|cool\.\s*i live here)",
       Texts{"goodbye.", "i live here"}},  // escaped punctuation is literal
      {R"(ab+cde)", Texts{"cde"}},         // "ab" then a repeat: the run ends after one b
      {R"(abc{2}de)", Texts{"abc"}},
      {R"(xyz{0,3}w)", std::nullopt},                      // "xy" and "w": too short
      {R"((?=alpha)beta|gamma)", Texts{"beta", "gamma"}},  // lookarounds consume nothing
      {R"((?<!alpha)[0-9]+)", std::nullopt},
      {"开户.{0,10}领|美股最高有\\d+", Texts{"开户", "美股最高有"}},
      {"(?i)caf\u00e9 noir|th\u00e9 vert",
       Texts{" noir", " vert"}},         // é has case: not compared as a byte
      {"alpha|", std::nullopt},          // the empty alternative matches anywhere
      {"alpha|be", std::nullopt},        // too short to scan for
      {"alpha|(?i)beta", std::nullopt},  // flags inside the pattern
      {R"(\Qa.b\E)", std::nullopt},
      {R"(\x41bcd|efgh)", std::nullopt},  // escapes that spell characters are not read
      {R"(\pLxyz|efgh)", std::nullopt},
      {R"((abc)\1def)", std::nullopt},
      {R"(\u{4e00}+xyz|\p{Han}{2}vwx)", Texts{"vwx", "xyz"}},
      {"[[:alpha:]]xyz", std::nullopt},
      {"alpha)", std::nullopt},
  };
  for (const auto& c : kCases) {
    const std::optional<Texts>& expected = c.texts;
    const std::optional<RequiredLiterals> got = required_literals(c.source);
    ASSERT_EQ(got.has_value(), expected.has_value()) << c.source;
    if (got) {
      EXPECT_EQ(got->texts, *expected) << c.source;
    }
  }
  EXPECT_TRUE(required_literals("(?i)abc")->caseless);
  EXPECT_FALSE(required_literals("abc")->caseless);
}

// Characters that break literals end them like a class does.
TEST(RequiredLiterals, BreakCharactersEndALiteral) {
  const auto space = [](char32_t c) { return c == ' ' || c == 0x3000; };
  const struct {
    const char* source;
    std::optional<std::vector<std::string>> texts;
  } kCases[] = {
      {"brought to you by|our sponsor", std::vector<std::string>{"brought", "sponsor"}},
      {"use (?:my )?code", std::vector<std::string>{"code"}},  // the longer piece
      {"sponsor(?:ed)? by", std::vector<std::string>{"sponsor"}},
      {"ab cd", std::nullopt},  // no piece of three bytes
      {R"(\u{4e00}\u{3000}本视频 由)", std::vector<std::string>{"本视频"}},  // escapes too
      {"本视频　由", std::vector<std::string>{"本视频"}},
  };
  for (const auto& c : kCases) {
    const std::optional<RequiredLiterals> got = required_literals(c.source, +space);
    ASSERT_EQ(got.has_value(), c.texts.has_value()) << c.source;
    if (got) {
      EXPECT_EQ(got->texts, *c.texts) << c.source;
    }
  }
}

// The scan's case-fold knowledge against the engine itself: the only non-ASCII
// characters a caseless pattern matches for printable ASCII are the two traps,
// and no character outside the literal-safe scripts matches one inside them.
TEST(RequiredLiterals, CaseFoldTrapsAreExactlyTheEnginesOwn) {
  const Pattern ascii{R"((?i)[\x{01}-\x{7F}])"};
  const std::string non_ascii = scalar_values([](char32_t cp) { return cp >= 0x80; });
  std::set<std::string> found;
  ascii.for_each_match(non_ascii, [&](const Match& m) {
    found.insert(std::string(m.group(non_ascii, 0)));
    return true;
  });
  EXPECT_EQ(found, std::set<std::string>(kAsciiCaseFoldTraps.begin(), kAsciiCaseFoldTraps.end()));

  const Pattern safe{R"((?i)[\x{3000}-\x{30FF}\x{4E00}-\x{9FFF}])"};
  EXPECT_FALSE(
      safe.is_match(scalar_values([](char32_t cp) { return !in_caseless_literal_ranges(cp); })));
  for (char32_t cp = 0x3000; cp <= 0x9FFF; ++cp) {
    if (!in_caseless_literal_ranges(cp)) continue;
    ASSERT_FALSE(u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_CHANGES_WHEN_CASEMAPPED))
        << static_cast<uint32_t>(cp);
    ASSERT_EQ(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT), static_cast<UChar32>(cp));
  }
}

// The same answers with and without the pre-check, on crafted texts (the traps
// among them) and on random texts made of the pattern's own literals.
TEST(RequiredLiterals, PreCheckNeverChangesAMatch) {
  const char* kSources[] = {
      R"((?i)Skillshare|Interactive\s*Brokers|\bIBKR\b|Raid(?:\s*Shadow\s*Legends)?)",
      R"((?i)(?:please\s+)?(?:like(?:\s+and\s+)?subscribe|hit(?:\s+the)?\s+bell|link(?:\s+in(?:\s+the)?\s+description)|free\s+trial|use\s+(?:the\s+)?(?:code|link)\s+\w+))",
      R"((?i)可以订阅|关注(?:我|频道)|插一个.{0,16}小故事|App\b|联邦基金利率\s*CPI)",
      // As the content score writes them.
      R"((?i)i'?m about to interview|beverly hills|real quick|have a channel with|\d[\d,]*\s*followers|looking for (?:some of )?these billionaires|moving my channel|goodbye\.|cool\.\s*i live here|^alright\.?$|rejected)",
      R"(你们接下来还有程序|五分钟解决|本来十一点|现在十一点|谢谢大家|掌声|时间关系|今天就到这里|提问环节|下一题|还有没有问题|好不好啊|对不对啊|扯远了|回到正题)",
      R"(Kelvin|kilos\.|desk)",  // case-sensitive: the traps are no match
  };
  const std::vector<std::string> kCrafted = {
      "",
      "\u017Fkill\u017Fhare",  // ſ for s
      "\u212Aelvin",           // K (Kelvin sign) for K
      "Use the \u212Aode now",
      "li\u212Ae and \u017Fub\u017Fcribe",
      "SKILLSHARE",
      "Interactive   Brokers",
      "interactive\u3000brokers",
      "(IBKR)",
      "xIBKR",
      "raid shadow legends",
      "我的App",
      "Apps are great",
      "I'm about to interview",
      "IM ABOUT TO INTERVIEW",
      "12,000 followers",
      "Alright.",
      "alright!",
      "cool.   I live here",
      "谢谢大家！",
      "desk kilos.",
      "de\u017Fk",
  };
  for (const char* source : kSources) {
    const Pattern checked{source, PreCheck::kRequiredLiterals};
    const Pattern plain{source};
    std::vector<std::string> texts = kCrafted;
    for (std::string& t : pre_check_probe_texts(source, 7, 3000)) texts.push_back(std::move(t));
    for (const std::string& text : texts) {
      ASSERT_EQ(checked.is_match(text), plain.is_match(text)) << source << " on " << text;
      const std::vector<Match> a = checked.find_all(text);
      const std::vector<Match> b = plain.find_all(text);
      ASSERT_EQ(a.size(), b.size()) << source << " on " << text;
      for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i].start(), b[i].start()) << text;
    }
  }
}

// Several sets in one scan: each bit answers for its own set, case-sensitive and
// caseless literals side by side (also in one hash bucket), traps only for the
// caseless sets, too-short literals always.
TEST(RequiredLiterals, ScanOfSeveralSetsAnswersPerSet) {
  std::vector<RequiredLiterals> sets;
  sets.push_back(*required_literals("(?i)nordvpn|sponsor"));
  sets.push_back(*required_literals("Sponsor|IBKR"));
  sets.push_back(*required_literals("谢谢大家|掌声"));
  sets.push_back(RequiredLiterals{{"ab", "xyzw"}, false});
  const LiteralScan scan(std::move(sets));
  const struct {
    const char* subject;
    uint32_t sets;
  } kCases[] = {
      {"", 0b1000},
      {"nothing here", 0b1000},
      {"our SPONSOR", 0b1001},
      {"our Sponsor", 0b1011},
      {"ibkr", 0b1000},
      {"IBKR and NordVPN", 0b1011},
      {"\u017Fponsor", 0b1001},  // a trap: caseless sets only
      {"大家掌声", 0b1100},
      {"Sponso", 0b1000},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(scan.sets_that_may_match(c.subject), c.sets) << c.subject;
    EXPECT_TRUE(scan.may_match(c.subject)) << c.subject;
  }
  const LiteralScan without_short(
      std::vector<RequiredLiterals>{*required_literals("Sponsor"), *required_literals("(?i)ibkr")});
  EXPECT_EQ(without_short.sets_that_may_match("SPONSOR ibKR"), 0b10u);
  EXPECT_FALSE(without_short.may_match("SPONSOR"));
}

TEST(RequiredLiterals, ScanFindsLiteralsAnywhere) {
  const LiteralScan scan(*required_literals("(?i)brought to you by|nordvpn"));
  EXPECT_TRUE(scan.may_match("NORDVPN"));
  EXPECT_TRUE(scan.may_match("this is Brought To You By"));
  EXPECT_TRUE(scan.may_match("x\u212A"));  // a trap anywhere hands the text to the engine
  EXPECT_FALSE(scan.may_match("nordvp"));
  EXPECT_FALSE(scan.may_match("brought to you b"));
  EXPECT_FALSE(scan.may_match(""));
}

}  // namespace
}  // namespace orvex::regex
