// The files of a model package and of a compiled model, and what they describe.
//
// A model package is a directory holding "model.onnx" and "package.json" (the graph's inputs
// with element types and shapes, and its outputs, written by the pack-building tool). A
// compiled model is a directory holding the runtime's optimized model in its own format,
// "model.ort", and "compiled.json": the model description (image input size and pixel
// layout, output names), the runtime version and processor it was optimized by and for, and
// a fingerprint of the package it came from, with the package files' stamp.
#pragma once

#include <string>

#include "runtime.h"
#include "worker_error.h"

namespace orvex::clip {

inline constexpr const char* kModelFile = "model.onnx";
inline constexpr const char* kCompiledModelFile = "model.ort";
inline constexpr const char* kPackageDescriptionFile = "package.json";
inline constexpr const char* kCompiledDescriptionFile = "compiled.json";

// What a compiled model must have been made by, and for, to be loaded here.
struct CompiledOrigin {
  std::string runtime;    // e.g. "ONNX Runtime 1.29.0"
  std::string processor;  // processorSignature()
};

// Returns a fingerprint of the package's files (its description and model bytes), or a
// platform WorkerError when one cannot be read.
Result<std::string> packageFingerprint(const std::string& packageDir);

// Returns the package files' stamp: device, inode, size, modification and change times of
// each. A file written in any way gets a new change time, so an unchanged stamp means
// unchanged files, and the fingerprint need not be computed again. Returns an empty text
// when a file cannot be examined. Never fails.
std::string packageStamp(const std::string& packageDir);

// Returns the description in the package's package.json: an input is an image when it is a
// float32 tensor of shape [1, 3, H, W] (an open batch dimension counts as 1), with a
// constraint when H and W are fixed; a platform WorkerError naming the file when it cannot
// be read or is malformed.
Result<ModelDescription> readPackageDescription(const std::string& packageDir);

// Writes compiled.json into `compiledDir`, with the package's fingerprint and stamp. Returns
// a platform WorkerError on a write failure.
Status writeCompiledDescription(const std::string& compiledDir, const ModelDescription& description,
                                const CompiledOrigin& origin, const std::string& fingerprint,
                                const std::string& stamp = "");

// Returns the description in `compiledDir`'s compiled.json after checking that it holds a
// model.ort made by and for `origin` and, when `packageDir` is given, from that package as
// it is now (the same stamp, else the same fingerprint); a platform WorkerError naming the
// file and the mismatch otherwise.
Result<ModelDescription> readCompiledDescription(const std::string& compiledDir,
                                                 const CompiledOrigin& origin,
                                                 const std::string& packageDir);

}  // namespace orvex::clip
