// The inference runtime on ONNX Runtime's CPU execution provider.
//
// Compiling a model package is the runtime's offline optimization: a session with every
// graph optimization writes the optimized model, in the runtime's own format (ORT), into the
// compiled-model directory, next to compiled.json (see package_files.h). Some of those
// optimizations depend on the processor (memory layouts, fused kernels), so a compiled model
// loads only under the runtime version and on the processor it was made by and for; any
// other copy is recompiled. Loading maps the optimized model and runs it as it is, its
// tensors read where they lie in the mapping. Images are decoded and resized by OpenCV
// (image_input.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image_input.h"
#include "runtime.h"
#include "worker_error.h"

namespace orvex::clip {

// One graph input or output as the runtime sees it.
struct TensorDescription {
  std::string name;
  std::string elementType;     // "float32", "float16", "int64", …
  std::vector<int64_t> shape;  // -1 for a symbolic or unknown dimension
};

struct GraphDescription {
  std::vector<TensorDescription> inputs;  // graph inputs that are not initializers
  std::vector<TensorDescription> outputs;
};

// Returns the version text recorded in compiled models, e.g. "ONNX Runtime 1.29.0".
// Never fails.
std::string onnxRuntimeVersion();

// Returns the runtime. Its sessions compute with `threads` threads; image requests are held
// to `limits`. Returns a platform WorkerError with the runtime's message when ONNX Runtime
// cannot start.
Result<std::unique_ptr<Runtime>> makeOnnxRuntime(const ImageLimits& limits, int threads);

// Returns the inputs and outputs of the ONNX model at `modelPath` as the runtime loads it,
// with the options used for compiling. Returns a platform WorkerError with the runtime's
// message when the model does not load.
Result<GraphDescription> inspectOnnxModel(const std::string& modelPath);

}  // namespace orvex::clip
