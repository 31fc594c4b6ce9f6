#include "clip_runtime.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "embedding.h"
#include "model_store.h"
#include "worker_error.h"

namespace orvex::clip {
namespace {

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(path), ec);
}

}  // namespace

CoreMlClipRuntime::CoreMlClipRuntime(std::string packDir, const Variant& variant, Runtime& runtime,
                                     const EnvLookup& lookup)
    : variant_(variant), packDir_(std::move(packDir)) {
  meta_ = readPackMeta(joinPath(packDir_, "metadata.json"));

  const std::string package = meta_.imagePackage.value_or(std::string(variant_.defaultPackage));
  const std::string packagePath = joinPath(packDir_, package);
  const std::string compiledPath =
      joinPath(packDir_, std::filesystem::path(package).replace_extension(".mlmodelc").string());
  std::string source;
  if (exists(packagePath)) {
    source = packagePath;
  } else if (exists(compiledPath)) {
    source = compiledPath;
  } else {
    throw WorkerError(WorkerCode::kMissingModel, "missing " + packagePath + " or " + compiledPath);
  }

  try {
    model_ = loadCompiledModel(source, runtime, lookup);
  } catch (const WorkerError&) {
    throw;
  } catch (const std::exception& e) {
    throw WorkerError::platform(e.what());
  }

  const ModelDescription& description = model_->description();
  const FeatureDescription* imageInput = nullptr;
  for (const FeatureDescription& input : description.inputs) {
    if (input.type == FeatureType::kImage) {
      imageInput = &input;
      break;
    }
  }
  if (imageInput == nullptr)
    throw WorkerError(WorkerCode::kNoImageInput, "no image input on model");
  if (!imageInput->imageConstraint) {
    throw WorkerError(WorkerCode::kMissingImageConstraint, "missing imageConstraint");
  }
  imageInputName_ = imageInput->name;
  imageConstraint_ = *imageInput->imageConstraint;

  if (description.outputs.empty())
    throw WorkerError(WorkerCode::kNoModelOutputs, "no model outputs");
  imageOutputName_ = description.outputs.front();

  imageSize_ = meta_.imageSize.value_or(imageConstraint_.pixelsWide);
  dim_ = meta_.dim.value_or(variant_.defaultDim);
}

CoreMlClipRuntime::Embedding CoreMlClipRuntime::embedImage(const std::string& path) {
  // A monotonic clock: a wall-clock step during a request must not show as its duration.
  const auto t0 = std::chrono::steady_clock::now();
  const MultiArrayView* output;
  try {
    output = model_->predictImage(imageInputName_, path, imageConstraint_, imageOutputName_);
  } catch (const WorkerError&) {
    throw;
  } catch (const std::exception& e) {
    throw WorkerError::platform(e.what());
  }
  if (output == nullptr) {
    throw WorkerError(WorkerCode::kMissingOutput, "missing output " + imageOutputName_);
  }
  Embedding embedding;
  embedding.vector = l2Normalize(multiArrayToDoubles(*output));
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - t0;
  embedding.ms = std::round(elapsed.count() * 1000.0 * 1000.0) / 1000.0;
  return embedding;
}

}  // namespace orvex::clip
