/*
 * Builds the worker's image-embedding runtime from a pack directory and runs it on image files.
 * load reads metadata.json, chooses the model file, loads it through the given Runtime, and
 * records the first image input, that input's constraint and the first output. embedImage passes
 * those stored names to the model on every request and turns the returned array into a normalized
 * vector. Only load sets the model, so embedImage relies on a successful load.
 */
#include "clip_runtime.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "embedding.h"
#include "model_store.h"
#include "worker_error.h"

namespace orvex::clip {
namespace {

// The error_code overload makes an unreadable path count as absent instead of throwing.
bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(path), ec);
}

}  // namespace

Result<std::unique_ptr<CoreMlClipRuntime>> CoreMlClipRuntime::load(std::string packDir,
                                                                   const Variant& variant,
                                                                   Runtime& runtime,
                                                                   const EnvLookup& lookup) {
  // The object keeps a reference to `variant`, so the Variant must outlive the runtime.
  std::unique_ptr<CoreMlClipRuntime> clip(new CoreMlClipRuntime(std::move(packDir), variant));
  Result<PackMeta> meta = readPackMeta(joinPath(clip->packDir_, "metadata.json"));
  if (!meta.ok()) return meta.error();
  clip->meta_ = std::move(meta).value();

  const std::string package =
      clip->meta_.imagePackage.value_or(std::string(variant.defaultPackage));
  const std::string packagePath = joinPath(clip->packDir_, package);
  // Only the extension changes: MobileCLIP2-S2-Image.mlpackage becomes
  // MobileCLIP2-S2-Image.mlmodelc in the same pack directory.
  const std::string compiledPath = joinPath(
      clip->packDir_, std::filesystem::path(package).replace_extension(".mlmodelc").string());
  std::string source;
  // When both files exist, the package is preferred over the compiled copy.
  if (exists(packagePath)) {
    source = packagePath;
  } else if (exists(compiledPath)) {
    source = compiledPath;
  } else {
    return WorkerError(WorkerCode::kMissingModel, "missing " + packagePath + " or " + compiledPath);
  }

  Result<std::unique_ptr<Model>> model = loadCompiledModel(source, runtime, lookup);
  if (!model.ok()) return model.error();
  clip->model_ = std::move(model).value();

  const ModelDescription& description = clip->model_->description();
  const FeatureDescription* imageInput = nullptr;
  // The first image-typed input wins; any later image inputs are ignored.
  for (const FeatureDescription& input : description.inputs) {
    if (input.type == FeatureType::kImage) {
      imageInput = &input;
      break;
    }
  }
  if (imageInput == nullptr)
    return WorkerError(WorkerCode::kNoImageInput, "no image input on model");
  if (!imageInput->imageConstraint) {
    return WorkerError(WorkerCode::kMissingImageConstraint, "missing imageConstraint");
  }
  clip->imageInputName_ = imageInput->name;
  clip->imageConstraint_ = *imageInput->imageConstraint;

  if (description.outputs.empty())
    return WorkerError(WorkerCode::kNoModelOutputs, "no model outputs");
  clip->imageOutputName_ = description.outputs.front();

  // Metadata values take precedence: without imageSize the constraint's pixelsWide is used, and
  // without dim the variant's defaultDim.
  clip->imageSize_ = clip->meta_.imageSize.value_or(clip->imageConstraint_.pixelsWide);
  clip->dim_ = clip->meta_.dim.value_or(variant.defaultDim);
  return clip;
}

Result<CoreMlClipRuntime::Embedding> CoreMlClipRuntime::embedImage(const std::string& path) {
  // A monotonic clock: a wall-clock step during a request must not show as its duration.
  const auto t0 = std::chrono::steady_clock::now();
  const Result<const MultiArrayView*> output =
      model_->predictImage(imageInputName_, path, imageConstraint_, imageOutputName_);
  if (!output.ok()) return output.error();
  if (output.value() == nullptr) {
    return WorkerError(WorkerCode::kMissingOutput, "missing output " + imageOutputName_);
  }
  Result<std::vector<double>> values = multiArrayToDoubles(*output.value());
  if (!values.ok()) return values.error();
  Embedding embedding;
  embedding.vector = l2Normalize(std::move(values).value());
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - t0;
  // The seconds are multiplied by a million, rounded, then divided by a thousand, which leaves
  // milliseconds with three decimals: 0.0123456 s gives 12345.6, which rounds to 12346, so 12.346
  // ms.
  embedding.ms = std::round(elapsed.count() * 1000.0 * 1000.0) / 1000.0;
  return embedding;
}

}  // namespace orvex::clip
