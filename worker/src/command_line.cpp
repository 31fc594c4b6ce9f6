/*
 * Answers the worker's command-line arguments without loading any model: a help text, a version
 * line, or an error that names the bad argument. answerArguments decides which answer applies, and
 * usage builds the help text. Limits, thread bounds and setting names are concatenated from
 * constants in the included headers, and the core count comes from a live call, so the help text
 * follows those values instead of restating them.
 */
#include "command_line.h"

#include <string_view>

#include "base/version.h"
#include "huge_pages.h"
#include "image_input.h"
#include "onnx_runtime.h"
#include "processor.h"

namespace orvex::clip {
namespace {

constexpr std::string_view kName = "orvex-coreml-clip";

// The text is built on every call, so the number shown after "here" is whatever
// usableProcessorCores returns at that moment.
std::string usage() {
  std::string out;
  // These lines spell out the program name rather than taking it from kName.
  out += "usage: orvex-coreml-clip            serve requests (standard input to standard output)\n";
  out += "       orvex-coreml-clip -h | --help | -V | --version\n\n";
  out +=
      "A long-running worker that loads one image-embedding model (the image tower of a\n"
      "MobileCLIP or MobileCLIP2 model, from a model pack) and answers requests, one JSON\n"
      "object per line on standard input, with one JSON reply line each on standard output.\n"
      "Log lines, each starting with \"[coreml-clip-native] \", go to standard error; the\n"
      "\"ready\" or \"boot failed\" line ends start-up.\n\n";
  out +=
      "Requests (\"op\"):\n"
      "  ping         {\"ok\":true,\"pong\":true,\"variant\":…}\n"
      "  status       the variant, pack directory, embedding size, image size and metadata\n"
      "  embed_image  {\"op\":\"embed_image\",\"path\":\"/x.jpg\"}: the L2-normalised embedding\n"
      "               of the image file, {\"ok\":true,\"vector\":[…],\"dim\":N,\"ms\":T}\n"
      "  embed_text   refused: this worker embeds images only\n"
      "  shutdown     {\"ok\":true}, then the worker exits\n"
      "A failure replies {\"ok\":false,\"error\":\"…\"}; the worker stops at shutdown or at the\n"
      "end of its input, with status 0.\n\n";
  // Defaults and bounds come from ImageLimits and ThreadSetting, and two of the variable names
  // from ThreadSetting::kVariable and HugePageSetting::kVariable.
  out +=
      "Environment (each trimmed; a blank value counts as unset):\n"
      "  ORVEX_COREML_CLIP_VARIANT  variant: s3, m2s2 or s2 (or an alias); default m2s2\n"
      "  ORVEX_VISUAL_CLIP_TIER     variant, read when the first is unset\n"
      "  ORVEX_COREML_PACK_DIR      the pack directory, used when it holds metadata.json\n"
      "  ORVEX_REPO_ROOT            root of the default pack locations; default: the\n"
      "                             working directory\n"
      "  ORVEX_DATA_DIR             data directory; default: ROOT/.data\n"
      "  ORVEX_BUNDLED_MODELS_DIR   \":\"-separated directories of bundled models\n"
      "  ORVEX_IMAGE_MAX_PIXELS     largest image accepted, width x height; default " +
      std::to_string(ImageLimits::kDefaultMaxPixels) +
      ",\n"
      "                             at most " +
      std::to_string(ImageLimits::kLargestMaxPixels) + "\n  " + ThreadSetting::kVariable +
      "  threads running the model and resizing images, 1 to " +
      std::to_string(ThreadSetting::kMost) +
      ";\n"
      "                             default: the cores this process may use (here " +
      std::to_string(usableProcessorCores()) + ")\n  " + HugePageSetting::kVariable +
      "           0 or off: the model in ordinary pages; default on: in\n"
      "                             transparent huge pages, which load faster (the worker\n"
      "                             starts itself once more, GLIBC_TUNABLES extended)\n\n";
  // The order described here is the order packDirCandidates builds: three DATA and ROOT paths,
  // then two paths for each bundled directory.
  out +=
      "Without ORVEX_COREML_PACK_DIR the pack is the first of DATA/models/coreml/N,\n"
      "ROOT/models/coreml/N, ROOT/.data/models/coreml/N, B/coreml/N and B/models/coreml/N\n"
      "for each bundled directory B that holds metadata.json (N: mobileclip2-s3,\n"
      "mobileclip2-s2 or mobileclip-s2 by variant). The compiled model is kept next to\n"
      "the package and in DATA/models/coreml-compiled/ (with ORVEX_DATA_DIR) or the user's\n"
      "cache directory ($XDG_CACHE_HOME or ~/.cache, under Orvex/coreml-compiled/).\n";
  return out;
}

}  // namespace

// Help and version count only as the sole argument; any other non-empty list is an error with
// status 2 and an empty `out`.
std::optional<ArgumentsAnswer> answerArguments(std::span<const char* const> args) {
  if (args.empty()) return std::nullopt;
  const std::string_view first = args[0];
  const bool help = first == "--help" || first == "-h";
  const bool version = first == "--version" || first == "-V";
  if (args.size() == 1 && help) return ArgumentsAnswer{usage(), "", 0};
  // The version line is kName, base::kVersion and, in parentheses, onnxRuntimeVersion(), ending in
  // a newline.
  if (args.size() == 1 && version) {
    return ArgumentsAnswer{std::string(kName) + " " + std::string(base::kVersion) + " (" +
                               onnxRuntimeVersion() + ")\n",
                           "", 0};
  }
  // When the first argument is help or version, a list of size 1 has already returned, so args[1]
  // exists and is the argument named. "--help x" reports 'x', and "x --help" also reports 'x',
  // since the first argument is named then.
  const std::string_view wrong = help || version ? std::string_view(args[1]) : first;
  return ArgumentsAnswer{"",
                         std::string(kName) + ": unknown argument '" + std::string(wrong) +
                             "': it reads requests from standard input and takes no arguments "
                             "but --help or --version\n",
                         2};
}

}  // namespace orvex::clip
