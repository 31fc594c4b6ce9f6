// How the memory the runtime lays the model out in is obtained: in transparent huge pages,
// through the C library's allocator tunable, which it reads only when a process starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config.h"

namespace orvex::clip {

// Whether the worker asks for huge pages, and why.
struct HugePageSetting {
  static constexpr const char* kVariable = "ORVEX_HUGE_PAGES";
  static constexpr const char* kTunable = "glibc.malloc.hugetlb";

  enum class Source {
    kDefault,       // on: the variable is unset or blank
    kVariable,      // on or off as the variable says
    kTunables,      // GLIBC_TUNABLES already names the tunable: as the user set it there
    kSystemNever,   // off: the system's transparent huge pages are set to never
    kRestartFailed  // off: the process could not be started again with the tunable
  };

  bool on = true;
  Source source = Source::kDefault;
  std::string ignoredValue;  // a value of the variable that is neither on nor off
  std::string detail;        // the tunable's value, or why the restart failed

  // Returns the log text saying what is in effect, e.g. "huge pages: on (ORVEX_HUGE_PAGES=0
  // turns them off)". Never fails.
  std::string describe() const;
};

// Returns the setting from ORVEX_HUGE_PAGES ("1"/"on"/"yes"/"true" on, "0"/"off"/"no"/"false"
// off, any case, trimmed; unset or blank means on; any other value means on and is kept in
// ignoredValue), from GLIBC_TUNABLES (`tunables`: one naming the tunable wins), and from the
// system's transparent huge page mode (`systemMode`, the content of
// /sys/kernel/mm/transparent_hugepage/enabled, nullopt when unreadable: "[never]" or
// unreadable means off). Never fails.
HugePageSetting resolveHugePages(const EnvLookup& lookup,
                                 const std::optional<std::string>& tunables,
                                 const std::optional<std::string>& systemMode);

// Returns `tunables` (GLIBC_TUNABLES, nullopt when unset) with the allocator's huge page
// tunable added and every tunable already there kept; nullopt when it already names that
// tunable. Never fails.
std::optional<std::string> tunablesWithHugePages(const std::optional<std::string>& tunables);

// Returns the setting for this process after starting it again, once, with the tunable
// added to GLIBC_TUNABLES when the setting asks for huge pages and GLIBC_TUNABLES does not
// name the tunable yet (a marker variable, removed by the new process, keeps it from
// starting again). Returns only when no restart happens: the setting says so, this is the
// new process, or the restart failed (then it says off). `argv` is the process's; this runs
// before the C++ libraries have started, so it uses no stream or locale. Never fails.
HugePageSetting startWithHugePages(const EnvLookup& lookup, char** argv);

// Returns "ignoring ORVEX_HUGE_PAGES=<value>: not 1, on, 0 or off" when the setting ignored a
// value; nullopt otherwise. Never fails.
std::optional<std::string> ignoredHugePagesLine(const HugePageSetting& setting);

}  // namespace orvex::clip
