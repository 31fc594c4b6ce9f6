#include <gtest/gtest.h>
#include <unicode/ucasemap.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/white_space.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::text {
namespace {

// Returns `count` texts, each up to `most - 1` pieces drawn from `pieces` (fixed seed).
std::vector<std::string> texts_of(const std::vector<std::string>& pieces, size_t most, int count,
                                  unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> texts(static_cast<size_t>(count));
  for (std::string& s : texts) {
    for (size_t k = random() % most; k > 0; --k) s += pieces[random() % pieces.size()];
  }
  return texts;
}

TEST(Unicode, Collapse) {
  EXPECT_EQ(collapse_whitespace("  hello \n world\u3000 "), "hello world");
  EXPECT_EQ(collapse_whitespace(" \t "), "");
  // White space after every lead byte it can have, beside characters that share those lead bytes.
  EXPECT_EQ(collapse_whitespace("\u00A9\u00A0\u0085x\u2026\u2028\u2029\u3001\u3000\u1680\u16A0 "),
            "\u00A9 x\u2026 \u3001 \u16A0");
  EXPECT_EQ(collapse_whitespace("剪成\u200A90秒\u202F的精华"), "剪成 90秒 的精华");
}

// Collapsing as its definition states it, character by character.
std::string collapse_by_characters(std::string_view s) {
  std::string out;
  bool pending = false;
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    if (base::is_white_space(next_scalar(s, i))) {
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out.append(s.substr(start, i - start));
  }
  return out;
}

TEST(Unicode, CollapseAgreesWithCharacterByCharacter) {
  const std::vector<std::string> pieces = {
      " ",      "  ",     "\t",     "\n",     "\r\n",   "\v",     "\f",
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u200A", "\u2028", "\u2029",
      "\u202F", "\u205F", "\u3000", "\u00A9", "\u2026", "\u3001", "\u16A0",
      "\u200B", "a",      "word",   "剪成",   "90",     "😀",      "x y"};
  for (const std::string& s : texts_of(pieces, 24, 20000, 11)) {
    ASSERT_EQ(collapse_whitespace(s), collapse_by_characters(s)) << s;
  }
}

// Counting and cutting sixteen bytes at a time agree with a walk over the
// characters, wherever a character or the cut falls against a block.
TEST(Unicode, CountsAndCutsAgreeWithAWalkOverTheCharacters) {
  const std::vector<std::string> pieces = {"a",      "word ",          "é", "剪成", "😀",
                                           "\u00A0", "xyzxyzxyzxyzxyz"};
  for (const std::string& s : texts_of(pieces, 16, 5000, 3)) {
    std::vector<size_t> starts;  // byte offsets of the characters, then the end
    for (size_t i = 0; i < s.size();) {
      starts.push_back(i);
      next_scalar(s, i);
    }
    ASSERT_EQ(char_count(s), starts.size()) << s;
    starts.push_back(s.size());
    for (size_t n = 0; n < starts.size() + 2; ++n) {
      ASSERT_EQ(prefix_chars(s, n).size(), starts[std::min(n, starts.size() - 1)]) << s << " " << n;
    }
  }
}

TEST(Unicode, CountsAndCuts) {
  EXPECT_EQ(char_count("剪成90秒"), 5u);
  EXPECT_EQ(char_count("😀a"), 2u);
  EXPECT_EQ(prefix_chars("剪成90秒", 3), "剪成9");
  EXPECT_EQ(prefix_chars("ab", 5), "ab");
}

// Decodes each character and checks its value, the slow way.
bool valid_by_decoding(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || c > 0xF4 || i + len > s.size()) return false;
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      const unsigned char b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Every sequence of up to three bytes, and four-byte ones with every second
// byte, each alone and after a run of ASCII: the validator agrees with decoding.
TEST(Unicode, Utf8ValidationAgreesWithDecoding) {
  const unsigned char tails[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  size_t checked = 0;
  auto check = [&](std::string seq) {
    for (const std::string& s : {seq, "abcdefghij" + seq, seq + "abcdefghij"}) {
      ASSERT_EQ(is_valid_utf8(s), valid_by_decoding(s)) << testing::PrintToString(s);
    }
    ++checked;
  };
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const char pair[] = {static_cast<char>(a), static_cast<char>(b)};
      check(std::string(pair, 2));
      if (a < 0xE0) continue;
      for (unsigned char c : tails) {
        check(std::string(pair, 2) + static_cast<char>(c));
        if (a >= 0xF0) {
          for (unsigned char d : tails) {
            check(std::string(pair, 2) + static_cast<char>(c) + static_cast<char>(d));
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 500000u);
}

TEST(Unicode, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("a é 剪 😀"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xe5\x89"));          // truncated
}

TEST(Unicode, FullLowerCasing) {
  EXPECT_EQ(to_lower("Trim TO 60 Seconds"), "trim to 60 seconds");
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");  // final sigma
  EXPECT_EQ(to_lower("İ"), "i\u0307");  // full mapping, not the Turkish one
  EXPECT_EQ(to_lower("ÉCOLE 剪成"), "école 剪成");
  EXPECT_EQ(to_lower("ＡＢＣ"), "ａｂｃ");
}

// Lower-casing as ICU maps a whole text, the final sigma's context included.
std::string lower_whole_by_icu(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  static UCaseMap* map = ucasemap_open("", 0, &status);
  std::string out(s.size() * 3 + 16, '\0');
  const int32_t len = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()),
                                           s.data(), static_cast<int32_t>(s.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << s;
  out.resize(static_cast<size_t>(len));
  return out;
}

// Mapping ASCII and ideographs apart from the runs between must give what ICU
// gives for the whole text, whatever stands beside a sigma or a dotted I.
TEST(Unicode, LowerCasingInPiecesAgreesWithTheWholeText) {
  const std::vector<std::string> pieces = {
      "A",  "z",      " ",      "Trim",   "ΟΔΟΣ", "Σ",
      "σ",  "\u0345", "'",      ".",      "İ",    "I",
      "É",  "ß",      "ẞ",      "Ω",      "剪成", "A LAZY DOG JUMPS OVER THE QUICK FOX",
      "䷀", "\u3400", "\uA000", "ＡＢＣ", "😀",    "\u0301",
      "Ǆ",  "ǅ",      "\u1E9E", "K"};
  for (const std::string& s : texts_of(pieces, 10, 20000, 5)) {
    ASSERT_EQ(to_lower(s), lower_whole_by_icu(s)) << s;
  }
}

// Every character with a case is below U+20000; each maps alone as ICU maps it.
TEST(Unicode, LowerCasingOfEveryCharacterAlone) {
  for (char32_t c = 0; c < 0x20000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string s;
    append_utf8(s, c);
    ASSERT_EQ(to_lower(s), lower_whole_by_icu(s)) << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(Numbers, ParseDecimal) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"1.5", 1.5},
      {"-2", -2.0},
      {"+3", 3.0},
      {"1.", 1.0},
      {".5", 0.5},
      {"1e3", 1000.0},
      {"1E+3", 1000.0},
      {"2.5e-1", 0.25},
      {"1e400", std::numeric_limits<double>::infinity()},
      {"INF", std::numeric_limits<double>::infinity()},
      {"-Infinity", -std::numeric_limits<double>::infinity()},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"soon", std::nullopt},
      {"３０", std::nullopt},
      {"1,5", std::nullopt},
      {"infinit", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
  }
  auto nan = parse_decimal("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(Numbers, RoundingAndSaturation) {
  EXPECT_EQ(round_half_away(2.5), 3.0);
  EXPECT_EQ(round_half_away(-2.5), -3.0);
  EXPECT_EQ(round_half_away(0.49999999999999994), 0.0);
  EXPECT_EQ(round_to(0.61865, 4), 0.6187);
  EXPECT_EQ(round_to(-0.14, 4), -0.14);
  EXPECT_EQ(saturate_i64(std::nan("")), 0);
  EXPECT_EQ(saturate_i64(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(saturate_i64(-1e300), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(saturate_i64(-7.9), -7);
  EXPECT_EQ(seconds_to_ms(1.0005), 1001);
  EXPECT_EQ(seconds_to_ms(std::numeric_limits<double>::infinity()),
            std::numeric_limits<int64_t>::max());
}

}  // namespace
}  // namespace orvex::text
