/*
 * Runs models with ONNX Runtime behind the Runtime and Model interfaces, sharing one process-wide
 * Ort::Env that is made on first use. OnnxRuntime::compile reads a package description, saves a
 * fully optimized model in the runtime's own format, checks it against the description, and writes
 * a compiled description with the runtime version, processor signature and package fingerprint.
 * loadCompiled reads that description back, opens the saved model memory-mapped without optimizing
 * it again, and checks the description against the graph before making an OnnxModel. OnnxModel
 * binds each image input to a fixed buffer once. predictImage fills that buffer through
 * ImageReader, runs the session and returns a view of the first output.
 */
#include "onnx_runtime.h"

#include <onnxruntime_cxx_api.h>
#include <onnxruntime_session_options_config_keys.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "config.h"
#include "output.h"
#include "package_files.h"
#include "processor.h"
#include "text.h"
#include "worker_error.h"

namespace orvex::clip {
namespace {

namespace fs = std::filesystem;

// The runtime's own messages reach standard error only when fatal, with the log prefix.
void logRuntimeMessage(void*, OrtLoggingLevel, const char*, const char*, const char*,
                       const char* message) {
  // Only the message text is logged; the severity, logger id and code location arguments are
  // ignored.
  logLine("onnxruntime: " + cleanErrorText(message));
}

Ort::Env makeEnvironment() {
  // This build of the library records a device id under the user's cache directory and
  // sends usage events to its maker unless told not to; the variable is read when the
  // environment is made, before any thread of the runtime exists.
  ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
  Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "orvex-coreml-clip", logRuntimeMessage, nullptr);
  // Telemetry is turned off through the API as well as through the environment variable set above.
  env.DisableTelemetryEvents();
  return env;
}

// The process-wide runtime environment, made on first use.
Ort::Env& environment() {
  // A function-local static is initialized once, in a thread-safe way. If making it throws, the
  // next call tries again.
  static Ort::Env env = makeEnvironment();
  return env;
}

// Shared by compiling (ORT_ENABLE_ALL), loading (ORT_DISABLE_ALL) and inspecting. `threads` sets
// only the parallelism inside an operator; operators always run one after another on a single
// inter-op thread.
Ort::SessionOptions sessionOptions(GraphOptimizationLevel level, int threads) {
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(threads);
  // Threads that spin while waiting for work take processor time from whatever else runs:
  // the host application, and the other threads of this very model when cores are scarce
  // (two spinning threads on a busy two-core machine ran the transformer 1.5 times slower
  // than one). Blocking costs a wake-up per operator, little beside a tower's operators.
  options.AddConfigEntry(kOrtSessionOptionsConfigAllowIntraOpSpinning, "0");
  options.SetInterOpNumThreads(1);
  options.SetExecutionMode(ORT_SEQUENTIAL);
  options.SetGraphOptimizationLevel(level);
  options.SetLogSeverityLevel(ORT_LOGGING_LEVEL_FATAL);
  return options;
}

// Names the runtime version and processor a compiled model is made for. compile writes it into the
// compiled description, and loadCompiled passes it when reading that description back.
CompiledOrigin thisOrigin() {
  return CompiledOrigin{onnxRuntimeVersion(), processorSignature()};
}

// These names go into TensorDescription. checkDescription requires "float32" for image inputs, and
// any type not listed here becomes "other".
const char* elementTypeName(ONNXTensorElementDataType type) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      return "float32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
      return "float16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
      return "float64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
      return "int32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
      return "int64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
      return "uint8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
      return "int8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
      return "bool";
    default:
      return "other";
  }
}

// A non-tensor value keeps the element type "other" and an empty shape, so it never passes the
// image check. Every negative dimension is clamped to -1, which dimensionFits accepts as any size.
TensorDescription describeTensor(std::string name, const Ort::TypeInfo& info) {
  TensorDescription tensor{std::move(name), "other", {}};
  if (info.GetONNXType() != ONNX_TYPE_TENSOR) return tensor;
  const auto shapeInfo = info.GetTensorTypeAndShapeInfo();
  tensor.elementType = elementTypeName(shapeInfo.GetElementType());
  tensor.shape = shapeInfo.GetShape();
  for (int64_t& dim : tensor.shape) dim = std::max<int64_t>(dim, -1);
  return tensor;
}

// Each allocated name is copied into a std::string before the statement ends, so it is not kept
// past the release of its buffer.
GraphDescription describeSession(const Ort::Session& session) {
  Ort::AllocatorWithDefaultOptions allocator;
  GraphDescription graph;
  for (size_t i = 0; i < session.GetInputCount(); ++i) {
    graph.inputs.push_back(describeTensor(session.GetInputNameAllocated(i, allocator).get(),
                                          session.GetInputTypeInfo(i)));
  }
  for (size_t i = 0; i < session.GetOutputCount(); ++i) {
    graph.outputs.push_back(describeTensor(session.GetOutputNameAllocated(i, allocator).get(),
                                           session.GetOutputTypeInfo(i)));
  }
  return graph;
}

const TensorDescription* findTensor(const std::vector<TensorDescription>& tensors,
                                    const std::string& name) {
  for (const TensorDescription& tensor : tensors) {
    if (tensor.name == name) return &tensor;
  }
  return nullptr;
}

// Example: a dynamic batch of -1 fits 1, while a declared 224 fits only 224.
bool dimensionFits(int64_t declared, int64_t wanted) {
  return declared < 0 || declared == wanted;
}

// The description must name the model's own inputs and outputs, its image inputs with a
// shape the model takes; `where` names the description in the error.
Status checkDescription(const ModelDescription& description, const GraphDescription& graph,
                        const std::string& where) {
  // Every input the description names must exist in the graph, but graph inputs the description
  // leaves out are not checked. An image input must be float32 and shaped [1, 3, high, wide], so
  // that writePlanes' planar RGB layout matches it.
  for (const FeatureDescription& input : description.inputs) {
    const TensorDescription* tensor = findTensor(graph.inputs, input.name);
    if (tensor == nullptr) {
      return WorkerError::platform(where + " names the input " + input.name +
                                   ", which the model does not have");
    }
    if (!input.imageConstraint) continue;
    const std::vector<int64_t>& shape = tensor->shape;
    if (tensor->elementType != "float32" || shape.size() != 4 || !dimensionFits(shape[0], 1) ||
        !dimensionFits(shape[1], 3) ||
        !dimensionFits(shape[2], input.imageConstraint->pixelsHigh) ||
        !dimensionFits(shape[3], input.imageConstraint->pixelsWide)) {
      return WorkerError::platform(where + ": the model's input " + input.name +
                                   " does not take the image it describes");
    }
  }
  // Outputs are checked by name only; their types and shapes are not checked.
  for (const std::string& output : description.outputs) {
    if (findTensor(graph.outputs, output) == nullptr) {
      return WorkerError::platform(where + " names the output " + output +
                                   ", which the model does not have");
    }
  }
  return {};
}

// The output element types a MultiArrayView can carry. Any other type makes predictImage return a
// null view instead of an error.
std::optional<ElementType> viewType(ONNXTensorElementDataType type) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
      return ElementType::kFloat16;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      return ElementType::kFloat32;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
      return ElementType::kFloat64;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
      return ElementType::kInt32;
    default:
      return std::nullopt;
  }
}

class OnnxModel final : public Model {
 public:
  // graph_ and binding_ are built from session_, which is declared before them, so both see the
  // session after it has been moved in.
  OnnxModel(Ort::Session session, ModelDescription description, const ImageLimits& limits)
      : session_(std::move(session)),
        description_(std::move(description)),
        images_(limits),
        graph_(describeSession(session_)),
        memory_(Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault)),
        binding_(session_) {
    // Every image input gets its buffer once; requests write into it in place.
    for (const FeatureDescription& input : description_.inputs) {
      if (!input.imageConstraint) continue;
      const ImageConstraint& constraint = *input.imageConstraint;
      // The tensor wraps `planes` without copying. Because `planes` is a unique_ptr, moving
      // `bound` into inputs_, even when the vector reallocates, keeps the address the tensor holds
      // valid.
      const std::vector<int64_t> shape{1, 3, constraint.pixelsHigh, constraint.pixelsWide};
      auto planes = std::make_unique<float[]>(3 * static_cast<size_t>(constraint.pixelsHigh) *
                                              static_cast<size_t>(constraint.pixelsWide));
      ImageInput bound{input.name, constraint, std::move(planes), Ort::Value(nullptr)};
      bound.tensor = Ort::Value::CreateTensor<float>(memory_, bound.planes.get(), bound.size(),
                                                     shape.data(), shape.size());
      binding_.BindInput(bound.name.c_str(), bound.tensor);
      inputs_.push_back(std::move(bound));
    }
  }

  const ModelDescription& description() const override { return description_; }

  Result<const MultiArrayView*> predictImage(const std::string& inputName,
                                             const std::string& imagePath,
                                             const ImageConstraint& constraint,
                                             const std::string& outputName) override {
    ImageInput* input = nullptr;
    for (ImageInput& candidate : inputs_) {
      if (candidate.name == inputName) input = &candidate;
    }
    // When several inputs share a name, the last one wins. A size different from the bound buffer
    // is refused, because the tensor's shape was fixed at construction.
    if (input == nullptr || input->constraint.pixelsWide != constraint.pixelsWide ||
        input->constraint.pixelsHigh != constraint.pixelsHigh) {
      return WorkerError::platform("the model has no image input " + inputName + " of that size");
    }
    // An output name the graph lacks returns a null view rather than an error, and no image is
    // read.
    if (findTensor(graph_.outputs, outputName) == nullptr) return nullptr;
    if (const Status read = images_.read(imagePath, constraint,
                                         std::span<float>(input->planes.get(), input->size()));
        !read.ok()) {
      return read.error();
    }
    return guarded([&]() -> Result<const MultiArrayView*> {
      // The output is rebound only when a different output is asked for. BindOutput with CPU
      // memory info lets the runtime allocate the result on each run.
      if (boundOutput_ != outputName) {
        binding_.ClearBoundOutputs();
        binding_.BindOutput(outputName.c_str(), memory_);
        boundOutput_ = outputName;
      }
      session_.Run(Ort::RunOptions{nullptr}, binding_);
      std::vector<Ort::Value> outputs = binding_.GetOutputValues();
      if (outputs.empty() || !outputs.front().IsTensor()) return nullptr;
      // Keeping the value in output_ keeps the view's bytes alive after this returns; the next
      // successful run replaces it and invalidates the earlier view.
      output_ = std::move(outputs.front());
      const auto info = output_.GetTensorTypeAndShapeInfo();
      const std::optional<ElementType> type = viewType(info.GetElementType());
      if (!type) return nullptr;
      // The byte length is the element count times the element size, for example 512 float32
      // values giving 2048 bytes.
      const size_t count = info.GetElementCount();
      view_ = MultiArrayView{
          *type, count,
          std::span<const std::byte>(static_cast<const std::byte*>(output_.GetTensorRawData()),
                                     count * elementBytes(*type))};
      return &view_;
    });
  }

 private:
  struct ImageInput {
    std::string name;
    ImageConstraint constraint;
    std::unique_ptr<float[]> planes;  // red, green, blue planes; the tensor views them
    Ort::Value tensor;
    size_t size() const {
      return 3 * static_cast<size_t>(constraint.pixelsHigh) *
             static_cast<size_t>(constraint.pixelsWide);
    }
  };

  Ort::Session session_;
  ModelDescription description_;
  ImageReader images_;
  GraphDescription graph_;
  Ort::MemoryInfo memory_;
  Ort::IoBinding binding_;
  std::vector<ImageInput> inputs_;
  std::string boundOutput_;
  Ort::Value output_{nullptr};
  MultiArrayView view_;
};

class OnnxRuntime final : public Runtime {
 public:
  // The limits are handed to each loaded model's ImageReader; `threads` sets intra-op threads for
  // every session this runtime opens.
  OnnxRuntime(const ImageLimits& limits, int threads) : limits_(limits), threads_(threads) {}

  Result<std::unique_ptr<Model>> loadCompiled(const std::string& compiledDir,
                                              const std::string& packageDir) override {
    Result<ModelDescription> read =
        guarded([&] { return readCompiledDescription(compiledDir, thisOrigin(), packageDir); });
    if (!read.ok()) return read.error();
    ModelDescription description = std::move(read).value();
    const std::string model = joinPath(compiledDir, kCompiledModelFile);
    return guarded([&]() -> Result<std::unique_ptr<Model>> {
      // The optimizations were applied when compiling; running them again would only cost
      // time. The runtime maps the file and its tensors use the mapped bytes where they lie,
      // so a restart reads the model instead of parsing and copying it.
      Ort::SessionOptions options = sessionOptions(ORT_DISABLE_ALL, threads_);
      options.AddConfigEntry(kOrtSessionOptionsConfigLoadModelFormat, "ORT");
      options.AddConfigEntry(kOrtSessionOptionsConfigUseMemoryMappedOrtModel, "1");
      options.AddConfigEntry(kOrtSessionOptionsConfigUseORTModelBytesForInitializers, "1");
      // A missing or unreadable model file makes this constructor throw, and guarded turns that
      // into a returned error.
      Ort::Session session(environment(), model.c_str(), options);
      if (const Status fits = checkDescription(description, describeSession(session),
                                               joinPath(compiledDir, kCompiledDescriptionFile));
          !fits.ok()) {
        return fits.error();
      }
      return std::unique_ptr<Model>(
          std::make_unique<OnnxModel>(std::move(session), std::move(description), limits_));
    });
  }

  Status compile(const std::string& packageDir, const std::string& outputDir) override {
    const Result<ModelDescription> read =
        guarded([&] { return readPackageDescription(packageDir); });
    if (!read.ok()) return read.error();
    const ModelDescription& description = read.value();
    std::error_code ec;
    // create_directory returns false without an error code when the directory already exists, so
    // an existing directory is refused just like a failure.
    if (!fs::create_directory(outputDir, ec) || ec) {
      return WorkerError::platform("cannot create " + outputDir + ": " +
                                   (ec ? ec.message() : std::string("it already exists")));
    }
    const std::string model = joinPath(packageDir, kModelFile);
    const std::string optimized = joinPath(outputDir, kCompiledModelFile);
    const Status compiled = guarded([&]() -> Status {
      // The runtime's own format: what it loads fastest, with the tensors in place.
      Ort::SessionOptions options = sessionOptions(ORT_ENABLE_ALL, threads_);
      options.SetOptimizedModelFilePath(optimized.c_str());
      options.AddConfigEntry(kOrtSessionOptionsConfigSaveModelFormat, "ORT");
      // Constructing the session writes the optimized model to `optimized`; the session is used
      // only for the check below and is then discarded.
      const Ort::Session session(environment(), model.c_str(), options);
      return checkDescription(description, describeSession(session),
                              joinPath(packageDir, kPackageDescriptionFile));
    });
    if (!compiled.ok()) return compiled;
    // The compiled description is written last, only after the model has been saved and checked
    // against the package description.
    const Result<std::string> fingerprint = packageFingerprint(packageDir);
    if (!fingerprint.ok()) return fingerprint.error();
    return guarded([&] {
      return writeCompiledDescription(outputDir, description, thisOrigin(), fingerprint.value(),
                                      packageStamp(packageDir));
    });
  }

 private:
  ImageLimits limits_;
  int threads_;
};

}  // namespace

std::string onnxRuntimeVersion() {
  return "ONNX Runtime " + Ort::GetVersionString();
}

Result<std::unique_ptr<Runtime>> makeOnnxRuntime(const ImageLimits& limits, int threads) {
  return guarded([&]() -> Result<std::unique_ptr<Runtime>> {
    // The environment is made here, inside guarded, so an exception while making it is returned
    // from this call rather than thrown on the first load.
    environment();
    return std::unique_ptr<Runtime>(std::make_unique<OnnxRuntime>(limits, threads));
  });
}

// The model is opened fully optimized with all usable cores, only to list its inputs and outputs;
// nothing is saved.
Result<GraphDescription> inspectOnnxModel(const std::string& modelPath) {
  return guarded([&]() -> Result<GraphDescription> {
    const Ort::Session session(environment(), modelPath.c_str(),
                               sessionOptions(ORT_ENABLE_ALL, usableProcessorCores()));
    return describeSession(session);
  });
}

}  // namespace orvex::clip
