// Test support: texts that probe a pattern's literal pre-check where it could
// go wrong, built from the pattern's own source.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "regex/required_literals.h"

namespace orvex::regex {

// Returns `count` texts (deterministic for `seed`) made of the pattern's required
// literals and the literal fragments of its source, in random letter case, with
// letters swapped for their case-fold traps (s -> U+017F, k -> U+212A), spaces
// dropped or turned into other white space, characters dropped, and filler
// around them.
inline std::vector<std::string> pre_check_probe_texts(std::string_view source, uint32_t seed,
                                                      size_t count) {
  std::vector<std::string> pieces;
  if (auto literals = required_literals(source)) pieces = literals->texts;
  // Literal fragments: the source cut at its syntax characters.
  std::string fragment;
  for (char c : source) {
    if (std::string_view("()|?*+[]{}\\^$.").find(c) != std::string_view::npos) {
      if (fragment.size() > 1) pieces.push_back(fragment);
      fragment.clear();
    } else {
      fragment += c;
    }
  }
  if (fragment.size() > 1) pieces.push_back(fragment);
  const std::vector<std::string> fillers = {" ",  "  ",   "\u3000", "\n", "12", "3,400 ", "the ",
                                            "。", "我们", "ok",     "!",  "s",  "k",      "é"};
  std::mt19937 rng(seed);
  const auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  std::vector<std::string> out;
  for (size_t t = 0; t < count; ++t) {
    std::string text;
    const size_t parts = 1 + pick(4);
    for (size_t p = 0; p < parts; ++p) {
      if (pick(2) == 0) text += fillers[pick(fillers.size())];
      std::string piece = pieces.empty() ? "x" : pieces[pick(pieces.size())];
      if (pick(4) == 0 && !piece.empty())
        piece.erase(pick(piece.size()), 1);  // may split a character
      for (char c : piece) {
        const size_t roll = pick(12);
        if ((c == 's' || c == 'S') && roll == 0) {
          text += kAsciiCaseFoldTraps[0];
        } else if ((c == 'k' || c == 'K') && roll == 0) {
          text += kAsciiCaseFoldTraps[1];
        } else if (c == ' ' && roll < 5) {
          constexpr const char* kSpaces[] = {"  ", "\u3000", "", "\n", "\t\u00A0"};
          text += kSpaces[roll];
        } else if (c >= 'a' && c <= 'z' && roll < 3) {
          text += static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z' && roll < 3) {
          text += static_cast<char>(c - 'A' + 'a');
        } else {
          text += c;
        }
      }
    }
    // Dropped bytes can leave broken UTF-8; the engine is only given valid text.
    std::string valid;
    for (size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      const size_t len = lead < 0x80    ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC0 ? 2
                                        : 0;
      bool ok = len > 0 && i + len <= text.size();
      for (size_t k = 1; ok && k < len; ++k)
        ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (ok) valid.append(text, i, len);
      i += ok ? len : 1;
    }
    out.push_back(valid);
  }
  return out;
}

}  // namespace orvex::regex
