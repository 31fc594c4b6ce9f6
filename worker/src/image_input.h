// One image file made into a model input: read safely, size checked from its header,
// decoded (a JPEG at a reduced scale when the model's input is much smaller), fitted to the
// model's input size and written as planar RGB in [0, 1].
#pragma once

#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <span>
#include <string>
#include <vector>

#include "config.h"
#include "runtime.h"
#include "worker_error.h"

namespace orvex::clip {

// Limits on what an image request may make the worker read and decode.
struct ImageLimits {
  static constexpr uint64_t kDefaultMaxPixels = 100'000'000;
  static constexpr uint64_t kLargestMaxPixels = uint64_t{1} << 30;  // the decoders' own ceiling

  uint64_t maxPixels = kDefaultMaxPixels;  // width × height as the file declares it
  // Files above this are refused unread: four bytes for each allowed pixel covers an
  // uncompressed 8-bit RGBA image at the pixel limit.
  uint64_t maxFileBytes() const { return maxPixels * 4 + (uint64_t{1} << 20); }
};

// Returns the limits set by ORVEX_IMAGE_MAX_PIXELS (a whole number from 1 to
// kLargestMaxPixels), else the defaults. An unusable value is ignored with a log line.
ImageLimits resolveImageLimits(const EnvLookup& lookup);

// Sets how many threads OpenCV's image work (resizing) may use, process-wide. Never fails.
void setImageThreads(int count);

// Returns the denominator (1, 2, 4 or 8) of the scale a JPEG of `width` × `height` pixels
// is decoded at for a model input of `target`'s size: the largest whose picture keeps both
// sides at or above both sides of the input, so that neither an orientation tag turning the
// picture nor the resize afterwards ever enlarges it. Never fails.
int jpegScaleDenominator(uint64_t width, uint64_t height, const ImageConstraint& target);

// Makes image files into model inputs. The file, decoded picture and resized picture
// buffers are kept from one request to the next, so a stream of same-sized frames maps no
// fresh memory; a buffer larger than kKeptBufferBytes is given back after its request.
class ImageReader {
 public:
  // A 1920 × 1080 picture decoded in full (6.2 MB) and its file stay; larger ones are rare
  // enough to give back.
  static constexpr size_t kKeptBufferBytes = size_t{8} << 20;

  explicit ImageReader(const ImageLimits& limits) : limits_(limits) {}

  // Fills `planes` (3 × height × width floats: the red, green and blue planes, each row
  // after row) with the image file at `path`, resized to the constraint's size without
  // keeping the aspect ratio and without cropping (area averaging when shrinking, bilinear
  // when enlarging), values scaled to [0, 1]. `planes` must hold exactly that many floats
  // (checked). Returns a platform WorkerError: the file cannot be read (readImageFile),
  // "image <path> is too large: …" when its header declares more than the pixel limit,
  // "cannot decode image <path>: …" when it is not an image, is truncated or corrupt.
  Status read(const std::string& path, const ImageConstraint& constraint, std::span<float> planes);

 private:
  Status decodeInto(const std::string& path, const ImageConstraint& constraint);
  void giveBackLargeBuffers();

  ImageLimits limits_;
  std::vector<uint8_t> file_;
  cv::Mat decoded_;  // 8-bit BGR
  cv::Mat resized_;  // 8-bit BGR at the model's input size
};

}  // namespace orvex::clip
