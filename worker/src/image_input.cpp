#include "image_input.h"

#include <algorithm>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string_view>
#include <vector>

#include "image_file.h"
#include "image_header.h"
#include "output.h"
#include "stderr_capture.h"
#include "worker_error.h"

namespace orvex::clip {
namespace {

constexpr const char* kMaxPixelsVariable = "ORVEX_IMAGE_MAX_PIXELS";

WorkerError cannotDecode(const std::string& path, const std::string& why) {
  return WorkerError::platform("cannot decode image " + path + ": " + why);
}

// libjpeg reports damaged data as a warning and goes on with grey filler; these warnings
// mean the picture is not the file's.
bool reportsDamage(std::string_view line) {
  return line.starts_with("Corrupt JPEG data") || line.starts_with("Premature end of JPEG file");
}

// The imdecode flags that decode to 8-bit BGR at 1/denominator of the full size.
int colorFlags(int denominator) {
  switch (denominator) {
    case 2:
      return cv::IMREAD_REDUCED_COLOR_2;
    case 4:
      return cv::IMREAD_REDUCED_COLOR_4;
    case 8:
      return cv::IMREAD_REDUCED_COLOR_8;
    default:
      return cv::IMREAD_COLOR;
  }
}

// The size libjpeg gives a side of `side` pixels decoded at 1/denominator: rounded up.
uint64_t scaledSide(uint64_t side, int denominator) {
  return (side + static_cast<uint64_t>(denominator) - 1) / static_cast<uint64_t>(denominator);
}

// Decodes `bytes` into `image` (8-bit BGR), reusing its storage when the size is the same;
// returns the decoder's failure. What decoder libraries print about the file goes to the log
// as prefixed lines, whether or not it decodes; the first line that reports damage is
// returned through `damage`.
Status decode(std::span<const uint8_t> bytes, int flags, cv::Mat& image, std::string& damage) {
  StderrCapture capture;
  const Status decoded = guarded([&]() -> Status {
    const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8U,
                          const_cast<uint8_t*>(bytes.data()));
    cv::imdecode(encoded, flags, &image);
    return {};
  });
  for (const std::string& line : capture.finish()) {
    logLine("image decoder: " + line);
    if (damage.empty() && reportsDamage(line)) damage = line;
  }
  return decoded;
}

// Gives back an ImageReader's large buffers when the request that used them ends, however
// it ends.
class LargeBufferRelease {
 public:
  explicit LargeBufferRelease(std::function<void()> release) : release_(std::move(release)) {}
  ~LargeBufferRelease() { release_(); }
  LargeBufferRelease(const LargeBufferRelease&) = delete;
  LargeBufferRelease& operator=(const LargeBufferRelease&) = delete;

 private:
  std::function<void()> release_;
};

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
  if (const std::optional<uint64_t> value =
          wholeNumberSetting(lookup, kMaxPixelsVariable, 1, ImageLimits::kLargestMaxPixels)) {
    limits.maxPixels = *value;
  }
  return limits;
}

void setImageThreads(int count) {
  cv::setNumThreads(count);
}

int jpegScaleDenominator(uint64_t width, uint64_t height, const ImageConstraint& target) {
  const uint64_t shorter = std::min(width, height);
  const auto needed = static_cast<uint64_t>(std::max(target.pixelsWide, target.pixelsHigh));
  for (const int denominator : {8, 4, 2}) {
    if (scaledSide(shorter, denominator) >= needed) return denominator;
  }
  return 1;
}

Status ImageReader::read(const std::string& path, const ImageConstraint& constraint,
                         std::span<float> planes) {
  ORVEX_CLIP_REQUIRE(planes.size() == 3 * static_cast<size_t>(constraint.pixelsWide) *
                                          static_cast<size_t>(constraint.pixelsHigh));
  const LargeBufferRelease release([this] { giveBackLargeBuffers(); });
  if (const Status decoded = decodeInto(path, constraint); !decoded.ok()) return decoded;
  return guarded([&]() -> Status {
    const cv::Size target(constraint.pixelsWide, constraint.pixelsHigh);
    if (decoded_.size() == target) {
      writePlanes(decoded_, planes);
    } else {
      // Area averaging when shrinking avoids aliasing; bilinear when enlarging.
      const bool shrinking = target.width <= decoded_.cols && target.height <= decoded_.rows;
      cv::resize(decoded_, resized_, target, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
      writePlanes(resized_, planes);
    }
    return {};
  });
}

Status ImageReader::decodeInto(const std::string& path, const ImageConstraint& constraint) {
  if (const Status read = readImageFile(path, limits_.maxFileBytes(), file_); !read.ok()) {
    return read;
  }
  const Result<ImageHeader> read = readImageHeader(file_);
  if (!read.ok()) return cannotDecode(path, read.error().description());
  const ImageHeader& header = read.value();
  ORVEX_CLIP_REQUIRE(header.width != 0 && header.height != 0);
  if (header.width > limits_.maxPixels / header.height) {
    return WorkerError::platform(
        "image " + path + " is too large: " + std::to_string(header.width) + "x" +
        std::to_string(header.height) + " pixels, more than the limit of " +
        std::to_string(limits_.maxPixels) + " (" + kMaxPixelsVariable + ")");
  }
  // libjpeg decodes at 1/2, 1/4 or 1/8 scale for little more than the cost of reading the
  // file; other decoders would decode in full and shrink afterwards, which gains nothing.
  const int denominator = header.format == ImageFormat::kJpeg
                              ? jpegScaleDenominator(header.width, header.height, constraint)
                              : 1;
  std::string damage;
  if (const Status decoded = decode(file_, colorFlags(denominator), decoded_, damage);
      !decoded.ok()) {
    return cannotDecode(path, decoded.error().description());
  }
  const char* format = imageFormatName(header.format);
  if (!damage.empty()) return cannotDecode(path, damage);
  if (decoded_.empty()) {
    return cannotDecode(path, std::string("truncated or corrupt ") + format + " data");
  }
  // The picture must be the one the header declared (turned a quarter by its orientation
  // tag at most); anything else means the decoder read something other than the header.
  const uint64_t wide = scaledSide(header.width, denominator);
  const uint64_t high = scaledSide(header.height, denominator);
  const auto rows = static_cast<uint64_t>(decoded_.rows),
             cols = static_cast<uint64_t>(decoded_.cols);
  if (!((cols == wide && rows == high) || (cols == high && rows == wide))) {
    return cannotDecode(path, std::string("corrupt ") + format +
                                  " data: the picture is not the size its header declares");
  }
  return {};
}

void ImageReader::giveBackLargeBuffers() {
  if (file_.capacity() > kKeptBufferBytes) std::vector<uint8_t>().swap(file_);
  for (cv::Mat* picture : {&decoded_, &resized_}) {
    if (picture->total() * picture->elemSize() > kKeptBufferBytes) picture->release();
  }
}

}  // namespace orvex::clip
