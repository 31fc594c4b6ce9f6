// orvex-coreml-clip: resolves its model pack, loads the model once, then answers
// JSON-lines requests on standard input until shutdown or end of input.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "clip_runtime.h"
#include "config.h"
#include "opencv_runtime.h"
#include "output.h"
#include "protocol.h"
#include "worker_error.h"

int main() {
  using namespace orvex::clip;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  std::ios::sync_with_stdio(false);

  const EnvLookup lookup = processEnvironment();
  const Variant& variant = resolveVariant(lookup);
  const std::string packDir = resolvePackDir(variant, lookup, currentDirectory());
  const std::string variantName(variant.name);

  std::unique_ptr<Runtime> runtime = makeOpenCvRuntime();
  std::optional<CoreMlClipRuntime> clip;
  std::string bootError;
  try {
    clip.emplace(packDir, variant, *runtime, lookup);
  } catch (const WorkerError& e) {
    bootError = e.text();
  } catch (const std::exception& e) {
    bootError = e.what();
  }

  if (clip) {
    logLine("ready variant=" + variantName + " " + packDir + " text=node");
    RequestHandler handler(*clip);
    serve(std::cin, handler);
  } else {
    logLine("boot failed variant=" + variantName + ": " + bootError);
    RequestHandler handler(bootError);
    serve(std::cin, handler);
  }
  return 0;
}
