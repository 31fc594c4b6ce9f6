// The inference runtime seen by the rest of the worker: load a compiled model,
// compile a model package, describe a model's inputs and outputs, predict. The
// configuration and protocol code use only this interface, so another back end
// can sit beside the ONNX Runtime one.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "worker_error.h"

namespace orvex::clip {

// The size and pixel layout an image input takes.
struct ImageConstraint {
  int pixelsWide = 0;
  int pixelsHigh = 0;
  std::string pixelFormat;  // "RGB": channel planes red, green, blue, values in [0, 1]
};

enum class FeatureType { kImage, kMultiArray };

struct FeatureDescription {
  std::string name;
  FeatureType type = FeatureType::kMultiArray;
  std::optional<ImageConstraint> imageConstraint;  // image inputs whose size is fixed
};

// Inputs and outputs in the order the model enumerates them.
struct ModelDescription {
  std::vector<FeatureDescription> inputs;
  std::vector<std::string> outputs;
};

enum class ElementType { kFloat16, kFloat32, kFloat64, kInt32 };

// Returns the bytes one element of `type` takes. Never fails.
size_t elementBytes(ElementType type);

// A read-only view of a numeric output array; valid until the model's next prediction.
struct MultiArrayView {
  ElementType type = ElementType::kFloat32;
  size_t count = 0;
  std::span<const std::byte> storage;  // count elements in linear storage order

  // Returns true when `storage` holds `count` elements of `type`. Never fails.
  bool holdsCount() const;
  // Returns element i widened to double; i must be below count and inside storage (checked).
  double element(size_t i) const;
};

class Model {
 public:
  virtual ~Model() = default;
  // Returns the model's inputs and outputs. Never fails.
  virtual const ModelDescription& description() const = 0;
  // Decodes the image file at `imagePath`, fits it to `constraint` (scale-fill: resized
  // without keeping the aspect ratio, no cropping), runs one prediction with it bound
  // to `inputName` and returns the output `outputName`; nullptr when the model has
  // no such numeric output. Returns a platform WorkerError when the image cannot be
  // read or the prediction fails.
  virtual Result<const MultiArrayView*> predictImage(const std::string& inputName,
                                                     const std::string& imagePath,
                                                     const ImageConstraint& constraint,
                                                     const std::string& outputName) = 0;
};

class Runtime {
 public:
  virtual ~Runtime() = default;
  // Returns the model loaded from a compiled-model directory. When `packageDir` is
  // given, the compiled model must have been compiled from that package as it is now.
  // Returns a platform WorkerError when the directory is not a loadable compiled model
  // of this runtime (including an uncompiled package) or was compiled from another one.
  virtual Result<std::unique_ptr<Model>> loadCompiled(const std::string& compiledDir,
                                                      const std::string& packageDir = "") = 0;
  // Compiles the model package at `packageDir` into the new directory `outputDir`.
  // Returns a platform WorkerError on failure, including an `outputDir` that exists.
  virtual Status compile(const std::string& packageDir, const std::string& outputDir) = 0;
};

}  // namespace orvex::clip
