/*
 * Identifies this processor for compiled models and chooses how many threads compute.
 * processorSignature appends each supported extension to the architecture name in a fixed order.
 * On x86_64 under clang, three of those extensions come from cpuid and XCR0 instead of the
 * builtin. resolveThreads prefers the environment variable and otherwise falls back to
 * usableProcessorCores: the affinity mask, then the online count, then 1.
 */
#include "processor.h"

#include <sched.h>
#include <unistd.h>
#if defined(__x86_64__) && defined(__clang__)
#include <cpuid.h>
#endif

namespace orvex::clip {
namespace {

#if defined(__x86_64__) && defined(__clang__)
// clang's __builtin_cpu_supports does not know f16c, avxvnni and amx-tile; they are read from
// cpuid as GCC's runtime reads them: usable only when the system saves the registers they use.
struct UnnamedExtensions {
  bool f16c = false;
  bool avxvnni = false;
  bool amxTile = false;
};

UnnamedExtensions unnamedExtensions() {
  constexpr unsigned kYmmState = 0x6;       // XCR0: SSE and AVX registers
  constexpr unsigned kTileState = 0x60000;  // XCR0: AMX tile configuration and data
  constexpr unsigned kAmxTile = 1u << 24;   // cpuid 7.0 EDX
  UnnamedExtensions found;
  unsigned eax, ebx, ecx, edx;
  // xgetbv may only run when the OSXSAVE bit is set, so without it all three extensions stay
  // false.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE)) return found;
  unsigned xcr0, xcr0High;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  // Every bit of each mask must be set: XCR0 0x7 covers 0x6, so AVX is usable, while 0x20000 alone
  // does not make tiles usable.
  const bool avxUsable = (xcr0 & kYmmState) == kYmmState;
  const bool amxUsable = (xcr0 & kTileState) == kTileState;
  found.f16c = avxUsable && (ecx & bit_F16C);
  // Leaf 7 is read only when the highest basic leaf reaches 7; otherwise amxTile and avxvnni stay
  // false and f16c is already final.
  if (__get_cpuid_max(0, nullptr) < 7) return found;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  found.amxTile = amxUsable && (edx & kAmxTile);
  // Subleaf 1 overwrites the registers from subleaf 0, so amxTile must be taken from EDX before
  // this call.
  __cpuid_count(7, 1, eax, ebx, ecx, edx);
  found.avxvnni = avxUsable && (eax & bit_AVXVNNI);
  return found;
}
#endif

}  // namespace

std::string processorSignature() {
#if defined(__x86_64__) && defined(__GNUC__)
  // The order of the add calls fixes the order of names, so reordering them changes the text and
  // no longer matches signatures already recorded for compiled models.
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
#if defined(__clang__)
  const UnnamedExtensions unnamed = unnamedExtensions();
  add(unnamed.f16c, "f16c");
#else
  add(__builtin_cpu_supports("f16c"), "f16c");
#endif
  add(__builtin_cpu_supports("avx512f"), "avx512f");
  add(__builtin_cpu_supports("avx512bw"), "avx512bw");
  add(__builtin_cpu_supports("avx512dq"), "avx512dq");
  add(__builtin_cpu_supports("avx512vl"), "avx512vl");
  add(__builtin_cpu_supports("avx512vnni"), "avx512vnni");
  add(__builtin_cpu_supports("avx512bf16"), "avx512bf16");
#if defined(__clang__)
  add(unnamed.avxvnni, "avxvnni");
  add(unnamed.amxTile, "amx-tile");
#else
  add(__builtin_cpu_supports("avxvnni"), "avxvnni");
  add(__builtin_cpu_supports("amx-tile"), "amx-tile");
#endif
  return signature;
#elif defined(__aarch64__)
  // No extensions are listed here, so every aarch64 machine gives the same signature.
  return "aarch64";
#else
  return "unknown";
#endif
}

int usableProcessorCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A process limited to 2 of 16 cores gets 2; a failed call or an empty mask falls to the online
  // count, and a failed sysconf to 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

// With fromVariable set and count 4, the text is "threads: 4 (ORVEX_COREML_CLIP_THREADS)".
std::string ThreadSetting::describe() const {
  return "threads: " + std::to_string(count) +
         (fromVariable ? std::string(" (") + kVariable + ")"
                       : std::string(" (the cores this process may use; ") + kVariable +
                             " sets another number)");
}

ThreadSetting resolveThreads(const EnvLookup& lookup) {
  // The setting is bounded to 1..kMost, so the cast to int keeps its value; when no usable value
  // is set, the usable cores are taken.
  if (const std::optional<uint64_t> count =
          wholeNumberSetting(lookup, ThreadSetting::kVariable, 1, ThreadSetting::kMost)) {
    return ThreadSetting{static_cast<int>(*count), true};
  }
  return ThreadSetting{usableProcessorCores(), false};
}

}  // namespace orvex::clip
