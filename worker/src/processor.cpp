#include "processor.h"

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

}  // namespace orvex::clip
