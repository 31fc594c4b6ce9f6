// orvex-coreml-clip: resolves its model pack, loads the model once, then answers
// JSON-lines requests on standard input until shutdown or end of input.
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "clip_runtime.h"
#include "config.h"
#include "image_input.h"
#include "onnx_runtime.h"
#include "output.h"
#include "protocol.h"
#include "text.h"
#include "worker_error.h"

int main() {
  using namespace orvex::clip;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  std::ios::sync_with_stdio(false);
  // A reader that goes away must not kill the worker: its write fails and the loop ends.
  std::signal(SIGPIPE, SIG_IGN);
  // Decoded photos are tens of megabytes each. A fixed threshold keeps every block this large
  // in its own mapping, given back to the system when freed; left to adjust itself, the
  // allocator would raise the threshold after the first such block and keep later ones.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);

  const EnvLookup lookup = processEnvironment();
  const Variant& variant = resolveVariant(lookup);
  const std::string packDir = resolvePackDir(variant, lookup, currentDirectory());
  const std::string variantName(variant.name);

  const ImageLimits imageLimits = resolveImageLimits(lookup);
  std::unique_ptr<Runtime> runtime;
  std::optional<CoreMlClipRuntime> clip;
  std::string bootError;
  try {
    runtime = makeOnnxRuntime(imageLimits);
    clip.emplace(packDir, variant, *runtime, lookup);
  } catch (const WorkerError& e) {
    bootError = e.text();
  } catch (const std::exception& e) {
    bootError = e.what();
  }

  // Every way out of the loop ends with status 0; a failed reply write was logged.
  if (clip) {
    logLine("ready variant=" + variantName + " " + packDir + " text=node");
    RequestHandler handler(*clip);
    serve(std::cin, handler);
  } else {
    logLine("boot failed variant=" + variantName + ": " + cleanErrorText(bootError));
    RequestHandler handler(cleanErrorText(bootError));
    serve(std::cin, handler);
  }
  return 0;
}
