// The processor: what a compiled model was optimized for, and how many threads compute.
#pragma once

#include <string>

#include "config.h"

namespace orvex::clip {

// Returns the architecture and the instruction-set extensions this processor offers that
// the inference runtime picks kernels and memory layouts by, e.g. "x86_64 sse4.2 avx avx2
// fma". Two machines with the same text run the same optimized model. Never fails.
std::string processorSignature();

// Returns the number of processor cores this process may run on (its affinity mask), at
// least 1. Never fails.
int usableProcessorCores();

// How many threads run the model and resize images, and where that number comes from.
struct ThreadSetting {
  static constexpr const char* kVariable = "ORVEX_COREML_CLIP_THREADS";
  static constexpr int kMost = 256;

  int count = 1;
  bool fromVariable = false;  // else the usable cores

  // Returns the log text saying what is in effect, e.g. "threads: 2 (the cores this
  // process may use; ORVEX_COREML_CLIP_THREADS sets another number)". Never fails.
  std::string describe() const;
};

// Returns ORVEX_COREML_CLIP_THREADS (a whole number from 1 to ThreadSetting::kMost) when
// set, else the usable cores. An unusable value is ignored with a log line. Never fails.
ThreadSetting resolveThreads(const EnvLookup& lookup);

}  // namespace orvex::clip
