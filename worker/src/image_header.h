// What an image file declares about itself, read from its bytes without decoding: the
// format and the pixel size, so that an image too large to decode is refused first.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "worker_error.h"

namespace orvex::clip {

enum class ImageFormat { kPng, kJpeg, kWebp, kBmp, kTiff, kPnm, kSunRaster };

struct ImageHeader {
  ImageFormat format = ImageFormat::kPng;
  uint64_t width = 0;
  uint64_t height = 0;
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
