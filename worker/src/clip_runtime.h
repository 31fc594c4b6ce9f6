// The worker's one loaded image-embedding model and what it reports about itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "pack_meta.h"
#include "runtime.h"
#include "worker_error.h"

namespace orvex::clip {

class CoreMlClipRuntime {
 public:
  struct Embedding {
    std::vector<double> vector;
    double ms = 0.0;  // elapsed milliseconds, rounded to three decimals
  };

  // Reads the pack's metadata.json, finds and loads the model (compiling it when no
  // compiled copy loads) and picks its image input and embedding output. Returns a
  // WorkerError: code 1 when neither model file exists, 2 without an image input,
  // 3 when that input has no size constraint, 4 without outputs; platform errors
  // for unreadable metadata and failed loads or compiles.
  static Result<std::unique_ptr<CoreMlClipRuntime>> load(std::string packDir,
                                                         const Variant& variant, Runtime& runtime,
                                                         const EnvLookup& lookup);

  // Returns the normalized embedding of the image file at `path` (relative paths are
  // taken against the working directory), or a WorkerError: platform errors for
  // unreadable images and failed predictions, code 5 when the output is missing.
  Result<Embedding> embedImage(const std::string& path);

  const Variant& variant() const { return variant_; }
  const std::string& packDir() const { return packDir_; }
  const PackMeta& meta() const { return meta_; }
  const std::string& imageInputName() const { return imageInputName_; }
  const std::string& imageOutputName() const { return imageOutputName_; }
  int64_t imageSize() const { return imageSize_; }
  int64_t dim() const { return dim_; }
  const ImageConstraint& imageConstraint() const { return imageConstraint_; }

 private:
  CoreMlClipRuntime(std::string packDir, const Variant& variant)
      : variant_(variant), packDir_(std::move(packDir)) {}

  const Variant& variant_;
  std::string packDir_;
  PackMeta meta_;
  std::unique_ptr<Model> model_;
  std::string imageInputName_;
  std::string imageOutputName_;
  int64_t imageSize_ = 0;
  int64_t dim_ = 0;
  ImageConstraint imageConstraint_;
};

}  // namespace orvex::clip
