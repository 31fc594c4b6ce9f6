/*
 * Reads package.json into a model description, and reads and writes compiled.json for models
 * compiled by ONNX Runtime. A compiled description records the runtime version, the processor, the
 * compiled model's file name, a content fingerprint of the package's description and model, and a
 * stamp of those files' stat data. readCompiledDescription rejects the copy when any of these
 * differs from the current runtime, processor or package. Matching a package first compares
 * stamps, which needs only two stat calls, and hashes the files only when the stamps do not match.
 * Failures come back as platform WorkerErrors in Result values.
 */
#include "package_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "config.h"
#include "json_file.h"
#include "worker_error.h"

namespace orvex::clip {
namespace {

using nlohmann::json;

constexpr const char* kPackageFormat = "orvex-onnx-package";
constexpr const char* kCompiledFormat = "orvex-onnxruntime-compiled";
constexpr const char* kRgb = "RGB";
// Bounds each side of an image constraint, both when classifying package inputs and when reading
// compiled ones; it also keeps the casts to int in range.
constexpr int64_t kMaxSide = 1 << 15;

// Parses a description file; every shape problem becomes one platform error naming the file.
Result<json> parseDescription(const std::string& path, const char* expectedFormat) {
  // Read and parse failures pass through unchanged; only the format check adds a message of its
  // own.
  const Result<std::string> text = readTextFile(path);
  if (!text.ok()) return text.error();
  Result<json> document = parseJsonText(text.value(), path);
  if (!document.ok()) return document;
  // A missing format member compares as null and fails like a wrong one.
  if (!document.value().is_object() || document.value().value("format", json()) != expectedFormat) {
    return WorkerError::platform(path + ": not a " + std::string(expectedFormat) + " description");
  }
  return document;
}

// Returned, not thrown; callers return it directly as the error of their Result.
WorkerError malformed(const std::string& path, const std::string& what) {
  return WorkerError::platform(path + ": malformed " + what);
}

// A missing outputs member is treated as null and rejected; names keep their order and duplicates
// are kept.
Result<std::vector<std::string>> readOutputNames(const json& document, const std::string& path) {
  const json& outputs = document.contains("outputs") ? document["outputs"] : json();
  if (!outputs.is_array()) return malformed(path, "outputs");
  std::vector<std::string> names;
  for (const json& output : outputs) {
    if (!output.is_string()) return malformed(path, "outputs");
    names.push_back(output.get<std::string>());
  }
  return names;
}

// Example: float32 [1, 3, 224, 224] or [-1, 3, 224, 224] is an image 224 wide and 224 high; [1, 3,
// -1, -1] is an image with no constraint; [2, 3, 224, 224] stays a multi-array.
FeatureDescription classifyInput(const std::string& name, const std::string& elementType,
                                 const std::vector<int64_t>& shape) {
  FeatureDescription feature{name, FeatureType::kMultiArray, std::nullopt};
  const bool imageShaped = elementType == "float32" && shape.size() == 4 &&
                           (shape[0] == 1 || shape[0] <= 0) && shape[1] == 3;
  if (!imageShaped) return feature;
  feature.type = FeatureType::kImage;
  if (shape[2] > 0 && shape[3] > 0 && shape[2] <= kMaxSide && shape[3] <= kMaxSide) {
    feature.imageConstraint =
        ImageConstraint{static_cast<int>(shape[3]), static_cast<int>(shape[2]), kRgb};
  }
  return feature;
}

// Renders a recorded value for error messages; a missing or non-string value reads as "unknown".
std::string text(const json& value) {
  return value.is_string() ? value.get<std::string>() : std::string("unknown");
}

// The stamp of one file: "device:inode:size:mtime:ctime" with times in nanoseconds.
std::string fileStamp(const std::string& path) {
  // Returns an empty string when stat fails, which packageStamp passes on. Times are seconds times
  // 10^9 plus nanoseconds, so 5 s and 7 ns becomes 5000000007.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::string();
  const auto nanoseconds = [](const timespec& t) {
    return std::to_string(static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec);
  };
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
         std::to_string(info.st_size) + ":" + nanoseconds(info.st_mtim) + ":" +
         nanoseconds(info.st_ctim);
}

// Equal stat stamps are trusted without reading the files. An empty or missing recorded stamp, or
// an empty current one, never matches, so those cases always hash both files and compare the
// result with the recorded source.
Result<bool> fromPackage(const json& document, const std::string& packageDir) {
  const json stamp = document.value("sourceStamp", json());
  if (stamp.is_string() && !stamp.get_ref<const std::string&>().empty() &&
      stamp == packageStamp(packageDir)) {
    return true;
  }
  const Result<std::string> fingerprint = packageFingerprint(packageDir);
  if (!fingerprint.ok()) return fingerprint.error();
  return document.value("source", json()) == fingerprint.value();
}

}  // namespace

// FNV-1a over the package's files, eight bytes a step: a compiled copy records the value of
// the package it came from, so a copy left from another model of the same name is not used.
Result<std::string> packageFingerprint(const std::string& packageDir) {
  // Each full eight-byte group is loaded with memcpy, which avoids unaligned reads, and is taken
  // in the host's byte order, so hosts with different byte orders can produce different values;
  // bytes after the last full group are folded in one at a time.
  uint64_t hash = 0xcbf29ce484222325ULL;
  std::vector<char> buffer(1 << 20);
  for (const char* file : {kPackageDescriptionFile, kModelFile}) {
    const std::string path = joinPath(packageDir, file);
    std::ifstream in(path, std::ios::binary);
    if (!in) return WorkerError::platform("cannot read " + path + ": " + std::strerror(errno));
    // Example: a 20-byte file takes one pass of two words, four single bytes and then the length
    // 20. A file of exactly 1 << 20 bytes takes two passes: the full buffer with its length, then
    // an empty read that hits end of file and mixes in 0.
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const auto got = static_cast<size_t>(in.gcount());
      size_t i = 0;
      for (; i + 8 <= got; i += 8) {
        uint64_t word;
        std::memcpy(&word, buffer.data() + i, sizeof word);
        hash = (hash ^ word) * 0x100000001b3ULL;
      }
      for (; i < got; ++i) hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 0x100000001b3ULL;
      hash = (hash ^ got) *
             0x100000001b3ULL;  // chunk boundaries: files differing only in length differ
    }
    // End of file also sets failbit, so only badbit marks a read error.
    if (in.bad()) return WorkerError::platform("cannot read " + path + ": " + std::strerror(errno));
  }
  // Sixteen zero-padded hex digits, so every fingerprint has the same length.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(digits);
}

// Joins the two file stamps with a space, package description first and model second; returns
// empty when either file cannot be stat'ed.
std::string packageStamp(const std::string& packageDir) {
  std::string stamp;
  for (const char* file : {kPackageDescriptionFile, kModelFile}) {
    const std::string one = fileStamp(joinPath(packageDir, file));
    if (one.empty()) return std::string();
    if (!stamp.empty()) stamp += ' ';
    stamp += one;
  }
  return stamp;
}

// Each input needs a string name, a string elementType and an array shape; a null dimension
// becomes -1, and any non-integer dimension rejects the whole description.
Result<ModelDescription> readPackageDescription(const std::string& packageDir) {
  const std::string path = joinPath(packageDir, kPackageDescriptionFile);
  const Result<json> parsed = parseDescription(path, kPackageFormat);
  if (!parsed.ok()) return parsed.error();
  const json& document = parsed.value();
  ModelDescription description;
  const json& inputs = document.contains("inputs") ? document["inputs"] : json();
  if (!inputs.is_array()) return malformed(path, "inputs");
  for (const json& input : inputs) {
    if (!input.is_object() || !input.value("name", json()).is_string() ||
        !input.value("elementType", json()).is_string() ||
        !input.value("shape", json()).is_array()) {
      return malformed(path, "input");
    }
    std::vector<int64_t> shape;
    for (const json& dim : input["shape"]) {
      if (dim.is_null()) {
        shape.push_back(-1);  // a symbolic dimension
      } else if (dim.is_number_integer()) {
        shape.push_back(dim.get<int64_t>());
      } else {
        return malformed(path, "input shape");
      }
    }
    description.inputs.push_back(classifyInput(input["name"].get<std::string>(),
                                               input["elementType"].get<std::string>(), shape));
  }
  Result<std::vector<std::string>> outputs = readOutputNames(document, path);
  if (!outputs.ok()) return outputs.error();
  description.outputs = std::move(outputs).value();
  return description;
}

// Writes the counterpart of readCompiledDescription, with constraint members only for inputs that
// have a constraint. The file is truncated and rewritten in place, and the stream is checked after
// close so a failed final flush is reported too.
Status writeCompiledDescription(const std::string& compiledDir, const ModelDescription& description,
                                const CompiledOrigin& origin, const std::string& fingerprint,
                                const std::string& stamp) {
  json inputs = json::array();
  for (const FeatureDescription& input : description.inputs) {
    json entry{{"name", input.name},
               {"type", input.type == FeatureType::kImage ? "image" : "multiArray"}};
    if (input.imageConstraint) {
      entry["pixelsWide"] = input.imageConstraint->pixelsWide;
      entry["pixelsHigh"] = input.imageConstraint->pixelsHigh;
      entry["pixelFormat"] = input.imageConstraint->pixelFormat;
    }
    inputs.push_back(std::move(entry));
  }
  const json document{{"format", kCompiledFormat},     {"runtime", origin.runtime},
                      {"processor", origin.processor}, {"model", kCompiledModelFile},
                      {"source", fingerprint},         {"sourceStamp", stamp},
                      {"inputs", std::move(inputs)},   {"outputs", description.outputs}};
  const std::string path = joinPath(compiledDir, kCompiledDescriptionFile);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << document.dump(2) << "\n";
  out.close();
  if (!out) return WorkerError::platform("cannot write " + path + ": " + std::strerror(errno));
  return {};
}

// Rejects the copy at the first mismatch, in this order: format, runtime, processor, compiled
// model file name, then the package match. The package check, which may hash both files, runs only
// when packageDir is non-empty.
Result<ModelDescription> readCompiledDescription(const std::string& compiledDir,
                                                 const CompiledOrigin& origin,
                                                 const std::string& packageDir) {
  const std::string path = joinPath(compiledDir, kCompiledDescriptionFile);
  const Result<json> parsed = parseDescription(path, kCompiledFormat);
  if (!parsed.ok()) return parsed.error();
  const json& document = parsed.value();
  const json runtime = document.value("runtime", json());
  if (runtime != origin.runtime) {
    return WorkerError::platform(path + ": compiled by " + text(runtime) + ", this runtime is " +
                                 origin.runtime);
  }
  const json processor = document.value("processor", json());
  if (processor != origin.processor) {
    return WorkerError::platform(path + ": compiled for the processor \"" + text(processor) +
                                 "\", this one is \"" + origin.processor + "\"");
  }
  const json model = document.value("model", json());
  if (model != kCompiledModelFile) {
    return WorkerError::platform(path + ": the compiled model is " + text(model) + ", not " +
                                 kCompiledModelFile + " (made by an older version of this worker)");
  }
  if (!packageDir.empty()) {
    const Result<bool> same = fromPackage(document, packageDir);
    if (!same.ok()) return same.error();
    if (!same.value()) {
      return WorkerError::platform(path + ": compiled from another version of " + packageDir);
    }
  }
  ModelDescription description;
  const json& inputs = document.contains("inputs") ? document["inputs"] : json();
  if (!inputs.is_array()) return malformed(path, "inputs");
  for (const json& input : inputs) {
    if (!input.is_object() || !input.value("name", json()).is_string())
      return malformed(path, "input");
    FeatureDescription feature{input["name"].get<std::string>(), FeatureType::kMultiArray,
                               std::nullopt};
    const json type = input.value("type", json());
    // An image input without pixelsWide keeps no constraint; with it, both sides must be integers
    // from 1 to kMaxSide and pixelFormat must be RGB, or the file is rejected.
    if (type == "image") {
      feature.type = FeatureType::kImage;
      if (input.contains("pixelsWide")) {
        const json wide = input["pixelsWide"];
        const json high = input.value("pixelsHigh", json());
        if (!wide.is_number_integer() || !high.is_number_integer() || wide.get<int64_t>() <= 0 ||
            high.get<int64_t>() <= 0 || wide.get<int64_t>() > kMaxSide ||
            high.get<int64_t>() > kMaxSide || input.value("pixelFormat", json()) != kRgb) {
          return malformed(path, "image constraint");
        }
        feature.imageConstraint =
            ImageConstraint{wide.get<int>(), high.get<int>(), std::string(kRgb)};
      }
    } else if (type != "multiArray") {
      // A missing type, or one other than image and multiArray, rejects the file.
      return malformed(path, "input type");
    }
    description.inputs.push_back(std::move(feature));
  }
  Result<std::vector<std::string>> outputs = readOutputNames(document, path);
  if (!outputs.ok()) return outputs.error();
  description.outputs = std::move(outputs).value();
  return description;
}

}  // namespace orvex::clip
