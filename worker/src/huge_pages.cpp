#include "huge_pages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "text.h"

namespace orvex::clip {
namespace {

constexpr const char* kTunablesVariable = "GLIBC_TUNABLES";
// Set for the new process only, so that it knows the tunable is the worker's own (and never
// starts once more); it removes the marker at once.
constexpr const char* kRestartMarker = "ORVEX_HUGE_PAGES_RESTARTED";
constexpr const char* kSystemModeFile = "/sys/kernel/mm/transparent_hugepage/enabled";

// Returns the value GLIBC_TUNABLES gives the huge page tunable; nullopt when it names none.
// The tunables are "name=value" items separated by colons.
std::optional<std::string> tunableValue(std::string_view tunables) {
  const std::string prefix = std::string(HugePageSetting::kTunable) + "=";
  while (!tunables.empty()) {
    const size_t end = tunables.find(':');
    const std::string_view item = tunables.substr(0, end);
    if (item.starts_with(prefix)) return std::string(item.substr(prefix.size()));
    tunables = end == std::string_view::npos ? std::string_view() : tunables.substr(end + 1);
  }
  return std::nullopt;
}

// Read with the system's calls alone: this runs before the libraries have started.
std::optional<std::string> readSystemMode() {
  const int fd = ::open(kSystemModeFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[256];
  const ssize_t got = ::read(fd, text, sizeof text);
  ::close(fd);
  if (got < 0) return std::nullopt;
  return std::string(text, static_cast<size_t>(got));
}

}  // namespace

std::string HugePageSetting::describe() const {
  const std::string variable(kVariable);
  switch (source) {
    case Source::kDefault:
      return "huge pages: on (" + variable + "=0 turns them off)";
    case Source::kVariable:
      return on ? "huge pages: on (" + variable + ")" : "huge pages: off (" + variable + ")";
    case Source::kTunables:
      return "huge pages: as GLIBC_TUNABLES sets them (" + std::string(kTunable) + "=" + detail +
             ")";
    case Source::kSystemNever:
      return "huge pages: off (transparent huge pages are not enabled on this system)";
    case Source::kRestartFailed:
      return "huge pages: off (cannot start again with them: " + detail + ")";
  }
  return "huge pages: off";
}

HugePageSetting resolveHugePages(const EnvLookup& lookup,
                                 const std::optional<std::string>& tunables,
                                 const std::optional<std::string>& systemMode) {
  HugePageSetting setting;
  if (const std::optional<std::string> value = env(lookup, HugePageSetting::kVariable)) {
    const std::string word = asciiLower(*value);
    if (word == "0" || word == "off" || word == "no" || word == "false") {
      setting.on = false;
      setting.source = HugePageSetting::Source::kVariable;
      return setting;
    }
    if (word == "1" || word == "on" || word == "yes" || word == "true") {
      setting.source = HugePageSetting::Source::kVariable;
    } else {
      setting.ignoredValue = *value;
    }
  }
  if (tunables) {
    if (std::optional<std::string> value = tunableValue(*tunables)) {
      setting.source = HugePageSetting::Source::kTunables;
      setting.detail = std::move(*value);
      return setting;
    }
  }
  if (!systemMode || systemMode->find("[never]") != std::string::npos) {
    setting.on = false;
    setting.source = HugePageSetting::Source::kSystemNever;
  }
  return setting;
}

std::optional<std::string> tunablesWithHugePages(const std::optional<std::string>& tunables) {
  const std::string item = std::string(HugePageSetting::kTunable) + "=1";
  if (!tunables || tunables->empty()) return item;
  if (tunableValue(*tunables)) return std::nullopt;
  return *tunables + ":" + item;
}

HugePageSetting startWithHugePages(const EnvLookup& lookup, char** argv) {
  if (lookup(kRestartMarker)) {
    ::unsetenv(kRestartMarker);
    return resolveHugePages(lookup, std::nullopt, readSystemMode());
  }
  const std::optional<std::string> tunables = lookup(kTunablesVariable);
  HugePageSetting setting = resolveHugePages(lookup, tunables, readSystemMode());
  if (!setting.on || setting.source == HugePageSetting::Source::kTunables) return setting;
  const std::optional<std::string> extended = tunablesWithHugePages(tunables);
  if (!extended) return setting;
  // The allocator reads its tunables as the process starts, so this one takes effect only in
  // a new process image; nothing has been allocated for the model yet.
  ::setenv(kTunablesVariable, extended->c_str(), 1);
  ::setenv(kRestartMarker, "1", 1);
  // Started by its own path, so the process keeps its name (started as /proc/self/exe, it
  // would be called "exe").
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  self.resize(length > 0 ? static_cast<size_t>(length) : 0);
  ::execv(self.empty() ? "/proc/self/exe" : self.c_str(), argv);
  const int error = errno;
  ::unsetenv(kRestartMarker);
  if (tunables) {
    ::setenv(kTunablesVariable, tunables->c_str(), 1);
  } else {
    ::unsetenv(kTunablesVariable);
  }
  setting.on = false;
  setting.source = HugePageSetting::Source::kRestartFailed;
  setting.detail = std::strerror(error);
  return setting;
}

std::optional<std::string> ignoredHugePagesLine(const HugePageSetting& setting) {
  if (setting.ignoredValue.empty()) return std::nullopt;
  return "ignoring " + std::string(HugePageSetting::kVariable) + "=" + setting.ignoredValue +
         ": not 1, on, 0 or off";
}

}  // namespace orvex::clip
