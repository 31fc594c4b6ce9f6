// One image file made into a model input: read safely, size checked from its header,
// decoded, fitted to the model's input size and written as planar RGB in [0, 1].
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "config.h"
#include "runtime.h"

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

// Fills `planes` (3 × height × width floats: the red, green and blue planes, each row after
// row) with the image file at `path`, resized to the constraint's size without keeping the
// aspect ratio and without cropping, values scaled to [0, 1]. Memory taken for the file and
// the decoded picture is given back before returning. Throws WorkerError (platform): the
// file cannot be read (readImageFile), "image <path> is too large: …" when its header
// declares more than the pixel limit, "cannot decode image <path>: …" when it is not an
// image, is truncated or corrupt.
void loadImagePlanes(const std::string& path, const ImageConstraint& constraint,
                     const ImageLimits& limits, std::span<float> planes);

}  // namespace orvex::clip
