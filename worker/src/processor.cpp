#include "processor.h"

#include <sched.h>
#include <unistd.h>

namespace orvex::clip {

std::string processorSignature() {
#if defined(__x86_64__) && defined(__GNUC__)
  std::string signature = "x86_64";
  __builtin_cpu_init();
  const auto add = [&signature](bool supported, const char* name) {
    if (!supported) return;
    signature += ' ';
    signature += name;
  };
  // __builtin_cpu_supports takes only string literals, hence one line per extension.
  add(__builtin_cpu_supports("sse4.1"), "sse4.1");
  add(__builtin_cpu_supports("sse4.2"), "sse4.2");
  add(__builtin_cpu_supports("avx"), "avx");
  add(__builtin_cpu_supports("avx2"), "avx2");
  add(__builtin_cpu_supports("fma"), "fma");
  add(__builtin_cpu_supports("f16c"), "f16c");
  add(__builtin_cpu_supports("avx512f"), "avx512f");
  add(__builtin_cpu_supports("avx512bw"), "avx512bw");
  add(__builtin_cpu_supports("avx512dq"), "avx512dq");
  add(__builtin_cpu_supports("avx512vl"), "avx512vl");
  add(__builtin_cpu_supports("avx512vnni"), "avx512vnni");
  add(__builtin_cpu_supports("avx512bf16"), "avx512bf16");
  add(__builtin_cpu_supports("avxvnni"), "avxvnni");
  add(__builtin_cpu_supports("amx-tile"), "amx-tile");
  return signature;
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

int usableProcessorCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

std::string ThreadSetting::describe() const {
  return "threads: " + std::to_string(count) +
         (fromVariable ? std::string(" (") + kVariable + ")"
                       : std::string(" (the cores this process may use; ") + kVariable +
                             " sets another number)");
}

ThreadSetting resolveThreads(const EnvLookup& lookup) {
  if (const std::optional<uint64_t> count =
          wholeNumberSetting(lookup, ThreadSetting::kVariable, 1, ThreadSetting::kMost)) {
    return ThreadSetting{static_cast<int>(*count), true};
  }
  return ThreadSetting{usableProcessorCores(), false};
}

}  // namespace orvex::clip
