// What an image file declares about itself, read from its bytes without decoding: the
// format and the pixel size, so that an image too large to decode is refused first.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/dcheck.h"
#include "worker_error.h"

namespace orvex::clip {

enum class ImageFormat { kPng, kJpeg, kWebp, kBmp, kTiff, kPnm, kSunRaster };

// A declared size is never empty: both sides are at least 1 (checked when one is made), so
// the pixel count can be bounded by dividing by either side.
struct ImageHeader {
  // Returns the header of a `width` × `height` image; both must be non-zero (checked).
  ImageHeader(ImageFormat format, uint64_t width, uint64_t height)
      : format(format), width(width), height(height) {
    ORVEX_DCHECK(width != 0 && height != 0);
  }

  ImageFormat format;
  uint64_t width;
  uint64_t height;
};

// Returns the format's name as people write it ("PNG", "JPEG", …). Never fails.
const char* imageFormatName(ImageFormat format);

// Returns the format and declared size of the image in `bytes`. A JPEG's marker structure
// is walked to its end-of-image marker, because its decoder fills a cut-off file with grey
// instead of failing; a TIFF's tile size is read too, because its decoder holds a whole tile.
// Returns a platform WorkerError, whose description follows "cannot decode image <path>: ", for
// a format not read here, a header that is cut off or malformed, a
// zero width or height, a JPEG without its end, TIFF tiles larger than the image (beyond
// 512 x 512 pixels), or a file that also carries the signature of another format that the
// decoder library would read it as.
Result<ImageHeader> readImageHeader(std::span<const uint8_t> bytes);

}  // namespace orvex::clip
