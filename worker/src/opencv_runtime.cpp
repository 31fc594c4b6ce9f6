/*
 * Implements the OpenCV DNN runtime. Compiling validates a package's package.json, checks that
 * OpenCV can load its model.onnx, copies the model into a new directory and writes compiled.json
 * with the input descriptions, output names, OpenCV version and a hash of the package's two files.
 * Loading reads compiled.json first and refuses it when the OpenCV version differs or, given a
 * package directory, when the hash no longer matches; only then is the network built. Each
 * prediction decodes one image file, converts it to RGB, resizes it to the input's constraint,
 * scales it into a float blob and runs the network up to one named output, returning a view into a
 * buffer the model owns. File, JSON and OpenCV failures are thrown as platform WorkerErrors.
 */
#include "opencv_runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "config.h"
#include "output.h"
#include "stderr_capture.h"
#include "worker_error.h"

namespace orvex::clip {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Both the package and the compiled directory hold the network under this name; compile copies it
// unchanged.
constexpr const char* kModelFile = "model.onnx";
constexpr const char* kPackageDescriptionFile = "package.json";
constexpr const char* kCompiledDescriptionFile = "compiled.json";
// parseDescription matches these two against the "format" member, so a package description is
// never accepted as a compiled one, nor the other way round.
constexpr const char* kPackageFormat = "orvex-onnx-package";
constexpr const char* kCompiledFormat = "orvex-opencv-compiled";
// The only pixel format written or accepted for an image constraint.
constexpr const char* kRgb = "RGB";

// FNV-1a over the package's files: a compiled copy records the value of the package
// it came from, so a copy left from another model of the same name is not used.
std::string packageFingerprint(const std::string& packageDir) {
  // Files are hashed in a fixed order, package description then model, as one byte stream, so a
  // change to either file changes the result; the buffer size only bounds memory, since every byte
  // is folded in on its own.
  uint64_t hash = 0xcbf29ce484222325ULL;
  std::vector<char> buffer(1 << 20);
  for (const char* file : {kPackageDescriptionFile, kModelFile}) {
    const std::string path = joinPath(packageDir, file);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw WorkerError::platform("cannot read " + path + ": " + std::strerror(errno));
    // The last short read sets failbit and ends the loop, but the bytes it did get (gcount) are
    // hashed first.
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      for (std::streamsize i = 0; i < in.gcount(); ++i) {
        hash =
            (hash ^ static_cast<unsigned char>(buffer[static_cast<size_t>(i)])) * 0x100000001b3ULL;
      }
    }
    // Reaching end of file also sets failbit, so only badbit counts as a read error here.
    if (in.bad()) throw WorkerError::platform("cannot read " + path + ": " + std::strerror(errno));
  }
  // Sixteen hex digits plus the terminator; %016llx zero-pads, so every fingerprint has the same
  // length.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Reads the whole file as raw bytes; an open failure throws with errno's text, which
// parseDescription relies on instead of checking for itself.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WorkerError::platform("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing flushes, so checking the stream after close also catches a failed final flush, not
  // only a failed open.
  out.close();
  if (!out) throw WorkerError::platform("cannot write " + path + ": " + std::strerror(errno));
}

// Parses a description file; every shape problem becomes one platform error naming the file.
json parseDescription(const std::string& path, const char* expectedFormat) {
  json document;
  try {
    // Syntax errors from nlohmann::json become platform errors prefixed with the file's path.
    document = json::parse(readFile(path));
  } catch (const json::exception& e) {
    throw WorkerError::platform(path + ": " + e.what());
  }
  // A missing "format" member reads as null, which never equals the expected string, so it fails
  // the same way as a wrong format.
  if (!document.is_object() || document.value("format", json()) != expectedFormat) {
    throw WorkerError::platform(path + ": not a " + std::string(expectedFormat) + " description");
  }
  return document;
}

// Always throws, so it can end an error branch; the message names the file and the part that was
// wrong.
[[noreturn]] void malformed(const std::string& path, const std::string& what) {
  throw WorkerError::platform(path + ": malformed " + what);
}

std::vector<std::string> readOutputNames(const json& document, const std::string& path) {
  // A missing "outputs" member is read as null and rejected like any non-array; names keep their
  // order and duplicates are kept.
  const json& outputs = document.contains("outputs") ? document["outputs"] : json();
  if (!outputs.is_array()) malformed(path, "outputs");
  std::vector<std::string> names;
  for (const json& output : outputs) {
    if (!output.is_string()) malformed(path, "outputs");
    names.push_back(output.get<std::string>());
  }
  return names;
}

// An input is an image when it is a float tensor of shape [1, 3, H, W] (a batch
// dimension left open counts as 1); H and W fixed give its constraint.
FeatureDescription classifyInput(const std::string& name, const std::string& elementType,
                                 const std::vector<int64_t>& shape) {
  // Starts as a multi-array input with no constraint and is changed to an image only when the
  // shape matches.
  FeatureDescription feature{name, FeatureType::kMultiArray, std::nullopt};
  // Example: float32 [1, 3, 224, 224] and [-1, 3, 224, 224] are images; [2, 3, 224, 224], [1, 1,
  // 224, 224] or any float16 tensor stay multi-arrays.
  const bool imageShaped = elementType == "float32" && shape.size() == 4 &&
                           (shape[0] == 1 || shape[0] <= 0) && shape[1] == 3;
  if (!imageShaped) return feature;
  feature.type = FeatureType::kImage;
  const int64_t kMaxSide = 1 << 15;
  // Width comes from shape[3] and height from shape[2], so [1, 3, 224, 336] is 336 wide and 224
  // high. An open side or one above 1 << 15 leaves the image without a constraint, and the bound
  // also keeps the casts to int in range.
  if (shape[2] > 0 && shape[3] > 0 && shape[2] <= kMaxSide && shape[3] <= kMaxSide) {
    feature.imageConstraint =
        ImageConstraint{static_cast<int>(shape[3]), static_cast<int>(shape[2]), kRgb};
  }
  return feature;
}

// Every input needs a string name, a string elementType and an array shape; one bad entry rejects
// the whole description.
ModelDescription describePackage(const std::string& path) {
  const json document = parseDescription(path, kPackageFormat);
  ModelDescription description;
  const json& inputs = document.contains("inputs") ? document["inputs"] : json();
  if (!inputs.is_array()) malformed(path, "inputs");
  for (const json& input : inputs) {
    if (!input.is_object() || !input.value("name", json()).is_string() ||
        !input.value("elementType", json()).is_string() ||
        !input.value("shape", json()).is_array()) {
      malformed(path, "input");
    }
    std::vector<int64_t> shape;
    for (const json& dim : input["shape"]) {
      if (dim.is_null()) {
        shape.push_back(-1);  // a symbolic dimension
      } else if (dim.is_number_integer()) {
        shape.push_back(dim.get<int64_t>());
      } else {
        // Any other dimension value, such as a string or a fractional number, rejects the
        // description.
        malformed(path, "input shape");
      }
    }
    description.inputs.push_back(classifyInput(input["name"].get<std::string>(),
                                               input["elementType"].get<std::string>(), shape));
  }
  description.outputs = readOutputNames(document, path);
  return description;
}

// Writes exactly what readCompiledDescription reads back: each input's name and type, the
// constraint members only when a constraint exists, the OpenCV version and the package
// fingerprint.
json compiledDescriptionJson(const ModelDescription& description, const std::string& fingerprint) {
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
  return json{{"format", kCompiledFormat},   {"runtime", openCvRuntimeVersion()},
              {"model", kModelFile},         {"source", fingerprint},
              {"inputs", std::move(inputs)}, {"outputs", description.outputs}};
}

// Checks run in order: format, OpenCV version, then the package fingerprint. The fingerprint reads
// and hashes both package files, and it is skipped when packageDir is empty, so an empty
// packageDir accepts a compiled copy from any package.
ModelDescription readCompiledDescription(const std::string& path, const std::string& packageDir) {
  const json document = parseDescription(path, kCompiledFormat);
  const json runtime = document.value("runtime", json());
  // A missing or non-string runtime member also fails this comparison and is reported as
  // "unknown".
  if (runtime != openCvRuntimeVersion()) {
    throw WorkerError::platform(path + ": compiled by " +
                                (runtime.is_string() ? runtime.get<std::string>() : "unknown") +
                                ", this runtime is " + openCvRuntimeVersion());
  }
  if (!packageDir.empty() && document.value("source", json()) != packageFingerprint(packageDir)) {
    throw WorkerError::platform(path + ": compiled from another version of " + packageDir);
  }
  ModelDescription description;
  const json& inputs = document.contains("inputs") ? document["inputs"] : json();
  if (!inputs.is_array()) malformed(path, "inputs");
  for (const json& input : inputs) {
    if (!input.is_object() || !input.value("name", json()).is_string()) malformed(path, "input");
    FeatureDescription feature{input["name"].get<std::string>(), FeatureType::kMultiArray,
                               std::nullopt};
    const json type = input.value("type", json());
    // An image entry without pixelsWide has no constraint; with it, both sides must be integers
    // from 1 to 1 << 15 and pixelFormat must be RGB, or the file is rejected.
    if (type == "image") {
      feature.type = FeatureType::kImage;
      if (input.contains("pixelsWide")) {
        const json wide = input["pixelsWide"];
        const json high = input.value("pixelsHigh", json());
        if (!wide.is_number_integer() || !high.is_number_integer() || wide.get<int64_t>() <= 0 ||
            high.get<int64_t>() <= 0 || wide.get<int64_t>() > (1 << 15) ||
            high.get<int64_t>() > (1 << 15) || input.value("pixelFormat", json()) != kRgb) {
          malformed(path, "image constraint");
        }
        feature.imageConstraint =
            ImageConstraint{wide.get<int>(), high.get<int>(), std::string(kRgb)};
      }
    } else if (type != "multiArray") {
      // A missing type, or any type other than image and multiArray, rejects the file.
      malformed(path, "input type");
    }
    description.inputs.push_back(std::move(feature));
  }
  description.outputs = readOutputNames(document, path);
  return description;
}

// Pins OpenCV's own backend on the CPU. OpenCV exceptions become platform errors carrying OpenCV's
// short message when it has one, otherwise the full what() text.
cv::dnn::Net readNet(const std::string& modelPath) {
  try {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(modelPath);
    if (net.empty()) throw WorkerError::platform(modelPath + ": OpenCV loaded an empty network");
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
  } catch (const cv::Exception& e) {
    throw WorkerError::platform(e.err.empty() ? std::string(e.what()) : e.err);
  }
}

// Why an image file cannot be used, in the system's words.
std::string unreadableImageReason(const std::string& path) {
  // Used only after imread returned nothing. It separates a path that cannot be opened and a
  // directory from a file that is simply not an image; the descriptor is opened only to stat it
  // and is closed before returning.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open image " + path + ": " + std::strerror(errno);
  struct stat info {};
  const bool isDirectory = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  ::close(fd);
  if (isDirectory) return "cannot open image " + path + ": " + std::strerror(EISDIR);
  return "cannot decode image " + path + ": not an image format OpenCV reads";
}

// Decodes an image file to BGR. Decoder libraries print their complaints about a damaged
// file straight to standard error; those go to the log as prefixed lines instead.
cv::Mat decodeImage(const std::string& path) {
  // The capture is finished and its lines logged on both the normal and the exception path, so
  // decoder output captured during imread reaches the log either way.
  StderrCapture capture;
  const auto logCaptured = [&capture] {
    for (const std::string& line : capture.finish()) logLine("image decoder: " + line);
  };
  cv::Mat image;
  try {
    image = cv::imread(path, cv::IMREAD_COLOR);
  } catch (...) {
    logCaptured();
    throw;
  }
  logCaptured();
  return image;
}

// Holds one network and its description. predictImage reuses the member buffers and returns a
// pointer to view_, whose bytes live in output_, so a returned view stays valid only until the
// next predictImage call on the same model, and concurrent calls would write the same buffers.
class OpenCvModel final : public Model {
 public:
  OpenCvModel(cv::dnn::Net net, ModelDescription description)
      : net_(std::move(net)), description_(std::move(description)) {}

  const ModelDescription& description() const override { return description_; }

  const MultiArrayView* predictImage(const std::string& inputName, const std::string& imagePath,
                                     const ImageConstraint& constraint,
                                     const std::string& outputName) override {
    try {
      // A name with a NUL byte names no file; cut at the NUL it would name another one.
      if (imagePath.find('\0') != std::string::npos) {
        throw WorkerError::platform("cannot open image " + imagePath + ": " +
                                    std::strerror(EINVAL));
      }
      // imread returns an empty Mat for any file it cannot read or decode, so the reason is worked
      // out afterwards.
      decoded_ = decodeImage(imagePath);
      if (decoded_.empty()) throw WorkerError::platform(unreadableImageReason(imagePath));
      // imread yields BGR; converting here is why blobFromImage below is told not to swap
      // channels.
      cv::cvtColor(decoded_, rgb_, cv::COLOR_BGR2RGB);
      const cv::Size target(constraint.pixelsWide, constraint.pixelsHigh);
      // Area averaging when shrinking avoids aliasing; bilinear when enlarging.
      const bool shrinking = target.width <= rgb_.cols && target.height <= rgb_.rows;
      cv::resize(rgb_, resized_, target, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
      // Produces a 1x3xHxW float blob with values scaled from 0..255 to 0..1, with no mean
      // subtracted and no crop, since the image already has the target size.
      cv::dnn::blobFromImage(resized_, blob_, 1.0 / 255.0, cv::Size(), cv::Scalar(), false, false,
                             CV_32F);
      // An output name the network lacks yields nullptr, not an error.
      if (net_.getLayerId(outputName) < 0) return nullptr;
      net_.setInput(blob_, inputName);
      output_ = net_.forward(outputName);
    } catch (const cv::Exception& e) {
      throw WorkerError::platform(e.err.empty() ? std::string(e.what()) : e.err);
    }
    ElementType type;
    // Any output depth other than these four also yields nullptr.
    switch (output_.depth()) {
      case CV_16F:
        type = ElementType::kFloat16;
        break;
      case CV_32F:
        type = ElementType::kFloat32;
        break;
      case CV_64F:
        type = ElementType::kFloat64;
        break;
      case CV_32S:
        type = ElementType::kInt32;
        break;
      default:
        return nullptr;
    }
    // The view is one flat span, so a non-continuous result is first copied into continuous
    // storage.
    if (!output_.isContinuous()) output_ = output_.clone();
    // Elements are counted across all channels, and the byte length uses one channel element's
    // size; example: a 1x512 CV_32F output gives count 512 and 2048 bytes.
    const size_t count = output_.total() * static_cast<size_t>(output_.channels());
    view_ =
        MultiArrayView{type, count,
                       std::span<const std::byte>(reinterpret_cast<const std::byte*>(output_.data),
                                                  count * output_.elemSize1())};
    return &view_;
  }

 private:
  cv::dnn::Net net_;
  ModelDescription description_;
  // Buffers kept across predictions so a long run does not reallocate them each time.
  cv::Mat decoded_, rgb_, resized_, blob_, output_;
  // Returned by pointer from predictImage; it refers into output_.
  MultiArrayView view_;
};

// Holds no state; both methods read everything they need from the directories they are given.
class OpenCvRuntime final : public Runtime {
 public:
  std::unique_ptr<Model> loadCompiled(const std::string& compiledDir,
                                      const std::string& packageDir) override {
    // compiled.json is read and checked before the network is built, so a copy with the wrong
    // version or package fails without parsing the model.
    ModelDescription description =
        readCompiledDescription(joinPath(compiledDir, kCompiledDescriptionFile), packageDir);
    cv::dnn::Net net = readNet(joinPath(compiledDir, kModelFile));
    return std::make_unique<OpenCvModel>(std::move(net), std::move(description));
  }

  // The package description and the model are validated before the output directory exists, the
  // directory must be new, and compiled.json is written last, so a directory left behind by a
  // failed copy has no description and does not load.
  void compile(const std::string& packageDir, const std::string& outputDir) override {
    const ModelDescription description =
        describePackage(joinPath(packageDir, kPackageDescriptionFile));
    const std::string model = joinPath(packageDir, kModelFile);
    readNet(model);  // refuse to produce a compiled model that would not load
    std::error_code ec;
    // create_directory returns false with no error when the path already exists, so that case gets
    // its own message.
    if (!fs::create_directory(outputDir, ec) || ec) {
      throw WorkerError::platform("cannot create " + outputDir + ": " +
                                  (ec ? ec.message() : std::string("it already exists")));
    }
    fs::copy_file(model, joinPath(outputDir, kModelFile), ec);
    if (ec) throw WorkerError::platform("cannot copy " + model + ": " + ec.message());
    writeFile(joinPath(outputDir, kCompiledDescriptionFile),
              compiledDescriptionJson(description, packageFingerprint(packageDir)).dump(2) + "\n");
  }
};

}  // namespace

std::string openCvRuntimeVersion() {
  return "OpenCV " + cv::getVersionString();
}

std::unique_ptr<Runtime> makeOpenCvRuntime() {
  // The log level is process-wide in OpenCV, so creating this runtime silences OpenCV for the
  // whole process.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  return std::make_unique<OpenCvRuntime>();
}

}  // namespace orvex::clip
