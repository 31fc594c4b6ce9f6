// libFuzzer target over the image header reader, and its promise to the pixel limit: a
// header it accepts declares the size the decoder then produces (turned a quarter by an
// orientation tag at most), or the decoder refuses the file. A decoder that makes a larger
// picture than the header declared would get past the limit, so this is checked for every
// header within the fuzzer's own pixel limit, with the decoder and flags the worker uses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <span>
#include <string>

#include "image_header.h"
#include "stderr_capture.h"

namespace {

using orvex::clip::ImageHeader;

// Low enough that decoding stays quick; a decoder that made a far larger picture shows
// either as a size mismatch or as an allocation above libFuzzer's memory limit.
constexpr uint64_t kMaxPixels = uint64_t{1} << 22;

[[noreturn]] void violated(const char* what, const ImageHeader& header, int cols, int rows) {
  std::fprintf(stderr, "promise broken: %s: header %s %llux%llu, decoded %dx%d\n", what,
               orvex::clip::imageFormatName(header.format),
               static_cast<unsigned long long>(header.width),
               static_cast<unsigned long long>(header.height), cols, rows);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImageHeader header;
  try {
    header = orvex::clip::readImageHeader(std::span<const uint8_t>(data, size));
  } catch (const orvex::clip::ImageDataError&) {
    return 0;
  }
  if (header.width == 0 || header.height == 0) violated("empty size accepted", header, 0, 0);
  if (header.width > kMaxPixels / header.height) return 0;  // refused before decoding

  cv::Mat decoded;
  {
    // What the decoder libraries print goes where the worker sends it: into a capture.
    orvex::clip::StderrCapture capture;
    try {
      const cv::Mat encoded(1, static_cast<int>(size), CV_8U, const_cast<uint8_t*>(data));
      decoded = cv::imdecode(encoded, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
      return 0;
    }
  }
  if (decoded.empty()) return 0;
  const auto cols = static_cast<uint64_t>(decoded.cols), rows = static_cast<uint64_t>(decoded.rows);
  if (!((cols == header.width && rows == header.height) ||
        (cols == header.height && rows == header.width))) {
    violated("the decoder made another size", header, decoded.cols, decoded.rows);
  }
  return 0;
}
