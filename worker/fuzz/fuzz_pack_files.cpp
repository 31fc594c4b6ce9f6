// libFuzzer target over the files of a model pack that users copy around: metadata.json,
// a package's package.json and a compiled model's compiled.json. The first input byte picks
// the file (its value modulo 3, in that order), the rest is its content, written to disk and
// read back by the worker's own readers.
//
// Invariants: metadata.json decodes the same from text and from the file; a package
// description that reads is written as a compiled description that reads back equal (what
// one start compiles, the next must load); a compiled description that reads has image sizes
// the worker can allocate and reads back equal once written again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pack_meta.h"
#include "package_files.h"
#include "runtime.h"
#include "scratch_directory.h"
#include "worker_error.h"

namespace {

using namespace orvex::clip;

// Compiled descriptions name the runtime and processor they were made by and for; the seeds
// are rewritten to these.
const CompiledOrigin kOrigin{"ONNX Runtime fuzz", "fuzz-processor"};
constexpr int kLargestSide = 1 << 15;

[[noreturn]] void violated(const char* what) {
  std::fprintf(stderr, "invariant violated: %s\n", what);
  std::abort();
}

bool sameConstraint(const std::optional<ImageConstraint>& a,
                    const std::optional<ImageConstraint>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->pixelsWide == b->pixelsWide && a->pixelsHigh == b->pixelsHigh &&
                a->pixelFormat == b->pixelFormat);
}

bool sameDescription(const ModelDescription& a, const ModelDescription& b) {
  if (a.outputs != b.outputs || a.inputs.size() != b.inputs.size()) return false;
  for (size_t i = 0; i < a.inputs.size(); ++i) {
    if (a.inputs[i].name != b.inputs[i].name || a.inputs[i].type != b.inputs[i].type ||
        !sameConstraint(a.inputs[i].imageConstraint, b.inputs[i].imageConstraint)) {
      return false;
    }
  }
  return true;
}

// Returns the description as the next start reads it after this one wrote it.
Result<ModelDescription> writtenAndReadBack(const ModelDescription& description) {
  static const orvex::fuzz::ScratchDirectory compiled;
  const Status written =
      writeCompiledDescription(compiled.path(), description, kOrigin, "0123456789abcdef");
  if (!written.ok()) return written.error();
  return readCompiledDescription(compiled.path(), kOrigin, "");
}

void checkMetadata(const orvex::fuzz::ScratchDirectory& pack, std::string_view content) {
  std::optional<PackMeta> fromText, fromFile;
  if (Result<PackMeta> meta = decodePackMeta(std::string(content)); meta.ok()) {
    fromText = std::move(meta).value();
  }
  if (Result<PackMeta> meta = readPackMeta(pack.write("metadata.json", content)); meta.ok()) {
    fromFile = std::move(meta).value();
  }
  if (fromText.has_value() != fromFile.has_value()) violated("text and file decode differently");
  if (fromText &&
      (fromText->algo != fromFile->algo || fromText->hubId != fromFile->hubId ||
       fromText->imageSize != fromFile->imageSize || fromText->dim != fromFile->dim ||
       fromText->imagePackage != fromFile->imagePackage ||
       fromText->textBackend != fromFile->textBackend || fromText->variant != fromFile->variant)) {
    violated("text and file decode to different records");
  }
}

void checkPackage(const orvex::fuzz::ScratchDirectory& pack, std::string_view content) {
  pack.write(kPackageDescriptionFile, content);
  const Result<ModelDescription> read = readPackageDescription(pack.path());
  if (!read.ok()) return;
  const ModelDescription& description = read.value();
  const Result<ModelDescription> readBack = writtenAndReadBack(description);
  if (!readBack.ok()) {
    std::fprintf(stderr, "%s\n", readBack.error().text().c_str());
    violated("a compiled description written from a package does not read back");
  }
  if (!sameDescription(description, readBack.value())) {
    violated("the compiled description differs");
  }
}

void checkCompiled(const orvex::fuzz::ScratchDirectory& pack, std::string_view content) {
  // A package that exists, so that the check of the compiled model's source runs too.
  static const orvex::fuzz::ScratchDirectory package = [] {
    orvex::fuzz::ScratchDirectory made;
    made.write(kModelFile, "not a model, only bytes to take the fingerprint of");
    made.write(kPackageDescriptionFile, "{}");
    return made;
  }();
  pack.write(kCompiledDescriptionFile, content);
  for (const std::string& from : {std::string(), package.path()}) {
    const Result<ModelDescription> read = readCompiledDescription(pack.path(), kOrigin, from);
    if (!read.ok()) continue;
    const ModelDescription& description = read.value();
    for (const FeatureDescription& input : description.inputs) {
      const std::optional<ImageConstraint>& size = input.imageConstraint;
      if (size && (input.type != FeatureType::kImage || size->pixelsWide < 1 ||
                   size->pixelsHigh < 1 || size->pixelsWide > kLargestSide ||
                   size->pixelsHigh > kLargestSide || size->pixelFormat != "RGB")) {
        violated("an image constraint outside what the worker allocates");
      }
    }
    const Result<ModelDescription> again = writtenAndReadBack(description);
    if (!again.ok() || !sameDescription(description, again.value())) {
      violated("a compiled description changes when written again");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const orvex::fuzz::ScratchDirectory pack;
  const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      checkMetadata(pack, content);
      break;
    case 1:
      checkPackage(pack, content);
      break;
    default:
      checkCompiled(pack, content);
      break;
  }
  return 0;
}
