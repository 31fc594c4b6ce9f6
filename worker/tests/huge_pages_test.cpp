/*
 * Tests how the huge-page setting is chosen from ORVEX_HUGE_PAGES, the user's GLIBC_TUNABLES and
 * the system's transparent huge page mode. Also covers the log line for each outcome, the warning
 * for an unusable value, and how a tunables string gains glibc.malloc.hugetlb=1.
 */
#include "huge_pages.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace orvex::clip {
namespace {

// An EnvLookup over a fixed map, giving nullopt for an absent name.
EnvLookup environmentOf(std::map<std::string, std::string> variables) {
  return [variables](const std::string& name) -> std::optional<std::string> {
    const auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

// The bracketed word is the selected system mode. With madvise or always selected, huge pages stay
// available in these cases; never turns them off.
constexpr const char* kMadvise = "always [madvise] never\n";

TEST(ResolveHugePages, TheVariableTheTunablesAndTheSystem) {
  using Source = HugePageSetting::Source;
  const std::optional<std::string> none;
  // Each case gives the variable, GLIBC_TUNABLES and the system file text, with none meaning
  // absent, followed by the expected state, source, ignored value and log line.
  const struct Case {
    const char* name;
    std::optional<std::string> variable;
    std::optional<std::string> tunables;
    std::optional<std::string> system;
    bool on;
    Source source;
    const char* ignored;
    const char* log;
  } cases[] = {
      {"unset", none, none, kMadvise, true, Source::kDefault, "",
       "huge pages: on (ORVEX_HUGE_PAGES=0 turns them off)"},
      {"blank", " \t", none, kMadvise, true, Source::kDefault, "",
       "huge pages: on (ORVEX_HUGE_PAGES=0 turns them off)"},
      {"1", "1", none, kMadvise, true, Source::kVariable, "", "huge pages: on (ORVEX_HUGE_PAGES)"},
      {"On", " On ", none, "[always] madvise never", true, Source::kVariable, "",
       "huge pages: on (ORVEX_HUGE_PAGES)"},
      {"0", "0", none, kMadvise, false, Source::kVariable, "",
       "huge pages: off (ORVEX_HUGE_PAGES)"},
      {"OFF", "OFF", none, kMadvise, false, Source::kVariable, "",
       "huge pages: off (ORVEX_HUGE_PAGES)"},
      {"false", "false", none, kMadvise, false, Source::kVariable, "",
       "huge pages: off (ORVEX_HUGE_PAGES)"},
      {"garbage is ignored", "maybe", none, kMadvise, true, Source::kDefault, "maybe",
       "huge pages: on (ORVEX_HUGE_PAGES=0 turns them off)"},
      {"the user's tunable wins", none, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0", kMadvise,
       true, Source::kTunables, "",
       "huge pages: as GLIBC_TUNABLES sets them (glibc.malloc.hugetlb=0)"},
      {"off wins over the tunable", "0", "glibc.malloc.hugetlb=1", kMadvise, false,
       Source::kVariable, "", "huge pages: off (ORVEX_HUGE_PAGES)"},
      {"a similar name is another tunable", none, "glibc.malloc.hugetlbx=1", kMadvise, true,
       Source::kDefault, "", "huge pages: on (ORVEX_HUGE_PAGES=0 turns them off)"},
      {"system never", none, none, "always madvise [never]\n", false, Source::kSystemNever, "",
       "huge pages: off (transparent huge pages are not enabled on this system)"},
      {"system without them", "on", none, none, false, Source::kSystemNever, "",
       "huge pages: off (transparent huge pages are not enabled on this system)"},
  };
  // The cases fix the precedence. A system without huge pages turns them off even when the
  // variable says on. An explicit off beats a tunable. A tunable naming exactly
  // glibc.malloc.hugetlb, with any value, makes the source kTunables. An unusable value such as
  // "maybe" is reported and then treated as unset, while "false" is accepted as off.
  for (const Case& c : cases) {
    std::map<std::string, std::string> variables;
    // Only a case with a variable sets it, so the unset case and the blank case stay different.
    if (c.variable) variables[HugePageSetting::kVariable] = *c.variable;
    const HugePageSetting setting =
        resolveHugePages(environmentOf(variables), c.tunables, c.system);
    EXPECT_EQ(setting.on, c.on) << c.name;
    EXPECT_EQ(setting.source, c.source) << c.name;
    EXPECT_EQ(setting.ignoredValue, c.ignored) << c.name;
    EXPECT_EQ(setting.describe(), c.log) << c.name;
    // ignoredHugePagesLine gives nullopt when nothing was ignored; value_or("") lets both outcomes
    // compare as strings.
    EXPECT_EQ(ignoredHugePagesLine(setting).value_or(""),
              *c.ignored
                  ? "ignoring ORVEX_HUGE_PAGES=" + std::string(c.ignored) + ": not 1, on, 0 or off"
                  : "")
        << c.name;
  }
}

// An absent or empty string becomes the single tunable, and other tunables are kept with the new
// one appended after a colon. An existing glibc.malloc.hugetlb, at any position and with any
// value, gives nullopt.
TEST(TunablesWithHugePages, KeepsWhatTheUserSet) {
  EXPECT_EQ(tunablesWithHugePages(std::nullopt), "glibc.malloc.hugetlb=1");
  EXPECT_EQ(tunablesWithHugePages(""), "glibc.malloc.hugetlb=1");
  EXPECT_EQ(tunablesWithHugePages("glibc.malloc.arena_max=2"),
            "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1");
  EXPECT_EQ(tunablesWithHugePages("glibc.malloc.hugetlb=0"), std::nullopt);
  EXPECT_EQ(tunablesWithHugePages("a=1:glibc.malloc.hugetlb=2:b=3"), std::nullopt);
}

}  // namespace
}  // namespace orvex::clip
