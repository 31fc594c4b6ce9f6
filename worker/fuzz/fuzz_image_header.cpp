// libFuzzer target over the image header reader, and its promise to the pixel limit: decoding
// a file whose header it accepts costs what the declared size costs. Checked for every header
// within the fuzzer's own pixel limit, with the decoder and flags the worker uses:
// - every picture (cv::Mat) the decoder allocates, also one it then gives up on, holds no
//   more pixels than the header declared;
// - a picture it returns has the declared size (turned a quarter by an orientation tag at
//   most);
// - in the sanitizer builds, no single allocation made while decoding exceeds a generous
//   allowance for the declared size (a decoder buffer sized by other fields of the file
//   gets past the limit as surely as a larger picture).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <span>
#include <string>

#include "image_header.h"
#include "stderr_capture.h"

// Present in the sanitizer runtimes; the release build of the replay test has none.
extern "C" __attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));
extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void* fd);

namespace {

using orvex::clip::ImageFormat;
using orvex::clip::ImageHeader;

// Low enough that decoding stays quick.
constexpr uint64_t kMaxPixels = uint64_t{1} << 22;
// What one allocation of a decoder may take for a declared size: 64 bytes a pixel covers
// four 64-bit channels and a whole-image coefficient buffer of a one-row progressive JPEG;
// the rest covers fixed tables and work space.
constexpr uint64_t kBytesPerPixel = 64;
constexpr uint64_t kFixedBytes = uint64_t{16} << 20;

// The header being decoded, or nullptr outside decoding.
const ImageHeader* decoding = nullptr;

// Standard error as it was before the decoders' output was captured.
int originalStderr() {
  static const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  return fd;
}

[[noreturn]] void violated(const char* what, uint64_t a, uint64_t b) {
  // Reported where it is seen, also from inside the capture.
  if (originalStderr() >= 0) ::dup2(originalStderr(), STDERR_FILENO);
  char line[256];
  const int length = std::snprintf(
      line, sizeof line, "promise broken: %s: header %s %llux%llu, decoder %llu %llu\n", what,
      orvex::clip::imageFormatName(decoding->format),
      static_cast<unsigned long long>(decoding->width),
      static_cast<unsigned long long>(decoding->height), static_cast<unsigned long long>(a),
      static_cast<unsigned long long>(b));
  if (length > 0) (void)!::write(STDERR_FILENO, line, static_cast<size_t>(length));
  std::abort();
}

uint64_t declaredPixels() {
  return decoding->width * decoding->height;
}

void watchMalloc(const volatile void*, size_t bytes) {
  if (decoding != nullptr && bytes > declaredPixels() * kBytesPerPixel + kFixedBytes) {
    violated("the decoder allocated more bytes than the declared size needs", bytes, 0);
  }
}
void watchFree(const volatile void*) {}  // the runtime takes the two hooks only together

// Sees every picture the decoders allocate and fails one with more pixels than declared.
class PictureWatch final : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                         cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    if (decoding != nullptr && dims == 2) {
      const auto rows = static_cast<uint64_t>(sizes[0]), cols = static_cast<uint64_t>(sizes[1]);
      if (rows * cols > declaredPixels()) {
        violated("the decoder allocated a larger picture (columns, rows)", cols, rows);
      }
    }
    return std_->allocate(dims, sizes, type, data, step, flags, usage);
  }
  bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    return std_->allocate(data, flags, usage);
  }
  void deallocate(cv::UMatData* data) const override { std_->deallocate(data); }

 private:
  cv::MatAllocator* std_ = cv::Mat::getStdAllocator();
};

// The decoders are not instrumented, so libFuzzer sees nothing of what they do. One branch per
// format and outcome (refused, as declared, turned) lets it tell these apart and keep the inputs
// that reach a new one.
enum class Outcome { kRefused, kDeclared, kTurned };
volatile int lastOutcome;

template <ImageFormat kFormat>
void noteOutcome(Outcome outcome) {
  if (outcome == Outcome::kRefused) {
    lastOutcome = 1;
  } else if (outcome == Outcome::kDeclared) {
    lastOutcome = 2;
  } else {
    lastOutcome = 3;
  }
}

void noteOutcome(ImageFormat format, Outcome outcome) {
  switch (format) {
    case ImageFormat::kPng:
      return noteOutcome<ImageFormat::kPng>(outcome);
    case ImageFormat::kJpeg:
      return noteOutcome<ImageFormat::kJpeg>(outcome);
    case ImageFormat::kWebp:
      return noteOutcome<ImageFormat::kWebp>(outcome);
    case ImageFormat::kBmp:
      return noteOutcome<ImageFormat::kBmp>(outcome);
    case ImageFormat::kTiff:
      return noteOutcome<ImageFormat::kTiff>(outcome);
    case ImageFormat::kPnm:
      return noteOutcome<ImageFormat::kPnm>(outcome);
    case ImageFormat::kSunRaster:
      return noteOutcome<ImageFormat::kSunRaster>(outcome);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Sanitizer reports from inside the capture go where they are seen.
  if (__sanitizer_set_report_fd != nullptr && originalStderr() >= 0) {
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(originalStderr())));
  }
  if (__sanitizer_install_malloc_and_free_hooks != nullptr) {
    __sanitizer_install_malloc_and_free_hooks(watchMalloc, watchFree);
  }
  cv::Mat::setDefaultAllocator(new PictureWatch);  // kept: pictures may outlive any scope
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const orvex::clip::Result<ImageHeader> read =
      orvex::clip::readImageHeader(std::span<const uint8_t>(data, size));
  if (!read.ok()) return 0;
  ImageHeader header = read.value();
  decoding = &header;
  if (header.width == 0 || header.height == 0) violated("an empty size accepted", 0, 0);
  if (header.width > kMaxPixels / header.height) {  // refused before decoding
    decoding = nullptr;
    return 0;
  }

  cv::Mat decoded;
  {
    // What the decoder libraries print goes where the worker sends it: into a capture.
    orvex::clip::StderrCapture capture;
    const cv::Mat encoded(1, static_cast<int>(size), CV_8U, const_cast<uint8_t*>(data));
    try {
      decoded = cv::imdecode(encoded, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
      decoded.release();
    }
  }
  const auto cols = static_cast<uint64_t>(decoded.cols), rows = static_cast<uint64_t>(decoded.rows);
  if (decoded.empty()) {
    noteOutcome(header.format, Outcome::kRefused);
  } else if (cols == header.width && rows == header.height) {
    noteOutcome(header.format, Outcome::kDeclared);
  } else if (cols == header.height && rows == header.width) {
    noteOutcome(header.format, Outcome::kTurned);
  } else {
    violated("the decoder made a picture of another size (columns, rows)", cols, rows);
  }
  decoding = nullptr;
  return 0;
}
