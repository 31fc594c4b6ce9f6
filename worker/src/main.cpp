// orvex-coreml-clip: resolves its model pack, loads the model once, then answers
// JSON-lines requests on standard input until shutdown or end of input.
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/dcheck.h"
#include "base/write_all.h"
#include "clip_runtime.h"
#include "command_line.h"
#include "config.h"
#include "huge_pages.h"
#include "image_input.h"
#include "onnx_runtime.h"
#include "output.h"
#include "processor.h"
#include "protocol.h"
#include "text.h"
#include "worker_error.h"

namespace {

using namespace orvex::clip;

// Says, before the model loads, which settings were not taken as they stand.
void logSettingsPassedOver(const EnvLookup& lookup, const PackDirSearch& search,
                           const Variant& variant) {
  if (const std::optional<std::string> unknown = unknownVariantSetting(lookup)) {
    logLine("unknown variant " + *unknown + ": using " + std::string(variant.name) +
            " (the variants are s3, m2s2 and s2)");
  }
  for (const PackDirMiss& miss : search.passedOver) {
    if (miss.packDirSetting) {
      logLine("ignoring ORVEX_COREML_PACK_DIR=" + miss.dir + ": " + miss.reason);
    }
  }
}

// The memory setting found as the process started; set by startEarly for a worker started
// without arguments.
constinit std::optional<HugePageSetting> hugePagesAtStart;

// Runs before the libraries' own start-up code, so that starting again with the allocator's
// tunable costs little more than mapping them once more (from main, their start-up, twice,
// cost a ViT-B/32-size restart about 0.2 s).
void startEarly(int argc, char** argv, char** envp) {
  if (argc != 1) return;  // arguments are answered without a model
  // The C library sets `environ` (to this same array) only after this runs.
  if (environ == nullptr) environ = envp;
  hugePagesAtStart = startWithHugePages(processEnvironment(), argv);
}

[[maybe_unused]] __attribute__((section(".preinit_array"),
                                used)) void (*const kStartEarly)(int, char**, char**) = startEarly;

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<ArgumentsAnswer> answer =
          answerArguments(std::span<const char* const>(argv + 1, static_cast<size_t>(argc - 1)))) {
    (void)orvex::base::write_all(STDOUT_FILENO, answer->out);
    (void)orvex::base::write_all(STDERR_FILENO, answer->err);
    return answer->status;
  }
  ORVEX_DCHECK(hugePagesAtStart.has_value());
  const HugePageSetting hugePages = hugePagesAtStart.value_or(HugePageSetting{});
  const EnvLookup lookup = processEnvironment();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  std::ios::sync_with_stdio(false);
  // A reader that goes away must not kill the worker: its write fails and the loop ends.
  std::signal(SIGPIPE, SIG_IGN);
  // A block this large gets its own mapping, given back to the system when freed, so the
  // memory of an unusually large image leaves with its request; left to adjust itself, the
  // allocator would raise the threshold after the first such block and keep later ones. The
  // buffers of ordinary frames are kept from request to request (ImageReader) and never
  // freed, so they cost no fresh mapping.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);

  if (const std::optional<std::string> ignored = ignoredHugePagesLine(hugePages)) {
    logLine(*ignored);
  }
  const Variant& variant = resolveVariant(lookup);
  const PackDirSearch search = searchPackDir(variant, lookup, currentDirectory());
  const std::string& packDir = search.dir;
  const std::string variantName(variant.name);
  logSettingsPassedOver(lookup, search, variant);

  const ImageLimits imageLimits = resolveImageLimits(lookup);
  const ThreadSetting threads = resolveThreads(lookup);
  setImageThreads(threads.count);
  Result<std::unique_ptr<Runtime>> runtime = makeOnnxRuntime(imageLimits, threads.count);
  Result<std::unique_ptr<CoreMlClipRuntime>> clip =
      runtime.ok() ? guarded([&] {
        return CoreMlClipRuntime::load(packDir, variant, *runtime.value(), lookup);
      })
                   : Result<std::unique_ptr<CoreMlClipRuntime>>(runtime.error());

  // Every way out of the loop ends with status 0; a failed reply write was logged.
  if (clip.ok()) {
    logLine(hugePages.describe());
    logLine(threads.describe());
    logLine("ready variant=" + variantName + " " + packDir + " text=node");
    RequestHandler handler(std::move(clip).value());
    serve(std::cin, handler);
  } else {
    for (const PackDirMiss& miss : search.passedOver) {
      logLine("no model pack in " + miss.dir +
              (miss.packDirSetting ? " (ORVEX_COREML_PACK_DIR): " : ": ") + miss.reason);
    }
    logLine("boot failed variant=" + variantName + ": " + cleanErrorText(clip.error().text()));
    RequestHandler handler(clip.error());
    serve(std::cin, handler);
  }
  return 0;
}
