// The inference runtime on OpenCV's DNN module running ONNX models.
//
// A model package is a directory holding "model.onnx" and "package.json" (the graph's
// inputs and outputs, written by the pack-building tool). Compiling checks that
// OpenCV loads the model and writes a directory holding "model.onnx" and
// "compiled.json": the model description (image input size and pixel layout, output
// names) and the OpenCV version that produced it. Only such a directory loads.
#pragma once

#include <memory>
#include <string>

#include "runtime.h"

namespace orvex::clip {

// Returns the OpenCV runtime; silences OpenCV's own logging so standard error
// carries only the worker's log lines. Never fails.
std::unique_ptr<Runtime> makeOpenCvRuntime();

// Returns the runtime version recorded in compiled models, e.g. "OpenCV 4.6.0".
std::string openCvRuntimeVersion();

}  // namespace orvex::clip
