#include "image_input.h"

#include <algorithm>
#include <charconv>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string_view>
#include <vector>

#include "image_file.h"
#include "image_header.h"
#include "output.h"
#include "stderr_capture.h"
#include "text.h"
#include "worker_error.h"

namespace orvex::clip {
namespace {

constexpr const char* kMaxPixelsVariable = "ORVEX_IMAGE_MAX_PIXELS";

[[noreturn]] void cannotDecode(const std::string& path, const std::string& why) {
  throw WorkerError::platform("cannot decode image " + path + ": " + why);
}

// libjpeg reports damaged data as a warning and goes on with grey filler; these warnings
// mean the picture is not the file's.
bool reportsDamage(std::string_view line) {
  return line.starts_with("Corrupt JPEG data") || line.starts_with("Premature end of JPEG file");
}

// Decodes to 8-bit BGR. What decoder libraries print about the file goes to the log as
// prefixed lines; the first line that reports damage is returned through `damage`.
cv::Mat decode(const std::vector<uint8_t>& bytes, std::string& damage) {
  StderrCapture capture;
  const auto logCaptured = [&] {
    for (const std::string& line : capture.finish()) {
      logLine("image decoder: " + line);
      if (damage.empty() && reportsDamage(line)) damage = line;
    }
  };
  cv::Mat image;
  try {
    const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8U,
                          const_cast<uint8_t*>(bytes.data()));
    image = cv::imdecode(encoded, cv::IMREAD_COLOR);
  } catch (...) {
    logCaptured();
    throw;
  }
  logCaptured();
  return image;
}

void writePlanes(const cv::Mat& bgr, std::span<float> planes) {
  const size_t area = static_cast<size_t>(bgr.rows) * static_cast<size_t>(bgr.cols);
  float* red = planes.data();
  float* green = red + area;
  float* blue = green + area;
  constexpr float kScale = 1.0f / 255.0f;
  for (int y = 0; y < bgr.rows; ++y) {
    const uint8_t* pixel = bgr.ptr<uint8_t>(y);
    for (int x = 0; x < bgr.cols; ++x, pixel += 3) {
      *blue++ = pixel[0] * kScale;
      *green++ = pixel[1] * kScale;
      *red++ = pixel[2] * kScale;
    }
  }
}

}  // namespace

ImageLimits resolveImageLimits(const EnvLookup& lookup) {
  ImageLimits limits;
  const std::optional<std::string> setting = env(lookup, kMaxPixelsVariable);
  if (!setting) return limits;
  uint64_t value = 0;
  const char* end = setting->data() + setting->size();
  const auto [stop, error] = std::from_chars(setting->data(), end, value);
  if (error != std::errc() || stop != end || value < 1 || value > ImageLimits::kLargestMaxPixels) {
    logLine(std::string("ignoring ") + kMaxPixelsVariable + "=" + *setting +
            ": not a whole number from 1 to " + std::to_string(ImageLimits::kLargestMaxPixels));
    return limits;
  }
  limits.maxPixels = value;
  return limits;
}

void loadImagePlanes(const std::string& path, const ImageConstraint& constraint,
                     const ImageLimits& limits, std::span<float> planes) {
  if (planes.size() !=
      3 * static_cast<size_t>(constraint.pixelsWide) * static_cast<size_t>(constraint.pixelsHigh)) {
    throw WorkerError::platform("the input buffer does not fit the model's image size");
  }
  cv::Mat decoded;
  {
    const std::vector<uint8_t> bytes = readImageFile(path, limits.maxFileBytes());
    ImageHeader header;
    try {
      header = readImageHeader(bytes);
    } catch (const ImageDataError& e) {
      cannotDecode(path, e.what());
    }
    if (header.width > limits.maxPixels / header.height) {
      throw WorkerError::platform(
          "image " + path + " is too large: " + std::to_string(header.width) + "x" +
          std::to_string(header.height) + " pixels, more than the limit of " +
          std::to_string(limits.maxPixels) + " (" + kMaxPixelsVariable + ")");
    }
    std::string damage;
    try {
      decoded = decode(bytes, damage);
    } catch (const cv::Exception& e) {
      cannotDecode(path, cleanErrorText(e.what()));
    }
    const char* format = imageFormatName(header.format);
    if (!damage.empty()) cannotDecode(path, damage);
    if (decoded.empty())
      cannotDecode(path, std::string("truncated or corrupt ") + format + " data");
    // The picture must be the one the header declared (turned a quarter by its orientation
    // tag at most); anything else means the decoder read something other than the header.
    const auto rows = static_cast<uint64_t>(decoded.rows),
               cols = static_cast<uint64_t>(decoded.cols);
    if (!((cols == header.width && rows == header.height) ||
          (cols == header.height && rows == header.width))) {
      cannotDecode(path, std::string("corrupt ") + format +
                             " data: the picture is not the size its header declares");
    }
  }
  const cv::Size target(constraint.pixelsWide, constraint.pixelsHigh);
  if (decoded.size() == target) {
    writePlanes(decoded, planes);
    return;
  }
  // Area averaging when shrinking avoids aliasing; bilinear when enlarging.
  const bool shrinking = target.width <= decoded.cols && target.height <= decoded.rows;
  cv::Mat resized;
  cv::resize(decoded, resized, target, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
  decoded.release();
  writePlanes(resized, planes);
}

}  // namespace orvex::clip
