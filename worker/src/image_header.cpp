#include "image_header.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

namespace orvex::clip {
namespace {

using Bytes = std::span<const uint8_t>;

WorkerError fail(const std::string& why) {
  return WorkerError::platform(why);
}

WorkerError cutOff(const char* format) {
  return fail(std::string("truncated ") + format + " data");
}

bool startsWith(Bytes bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

uint32_t be16(Bytes b, size_t at) {
  return (uint32_t{b[at]} << 8) | b[at + 1];
}
uint32_t le16(Bytes b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8);
}
uint32_t be32(Bytes b, size_t at) {
  return (be16(b, at) << 16) | be16(b, at + 2);
}
uint32_t le32(Bytes b, size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

Result<ImageHeader> sized(ImageFormat format, uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) {
    return fail(std::string(imageFormatName(format)) + " header declares an empty image");
  }
  return ImageHeader{format, width, height};
}

Result<ImageHeader> readPng(Bytes b) {
  // Signature, then the IHDR chunk: length 13, type, width, height.
  if (b.size() < 24) return cutOff("PNG");
  if (be32(b, 8) != 13 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) {
    return fail("malformed PNG header");
  }
  const Result<ImageHeader> header = sized(ImageFormat::kPng, be32(b, 16), be32(b, 20));
  if (!header.ok()) return header;
  // The decoder allocates a chunk's declared length before reading it, so a chunk that runs
  // past the end of the file (which it would fail on anyway) is refused here. Each chunk is its
  // length, type, data and checksum; nothing after IEND is read.
  for (size_t at = 8; b.size() - at >= 8;) {
    const uint64_t length = be32(b, at);
    if (length + 12 > b.size() - at) return cutOff("PNG");
    if (std::memcmp(b.data() + at + 4, "IEND", 4) == 0) break;
    at += static_cast<size_t>(length) + 12;
  }
  return header;
}

bool isFrameHeader(uint8_t marker) {
  // SOF0 to SOF15, without DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Returns the position of the next marker after entropy-coded data starting at `pos`:
// 0xFF 0x00 is a stuffed data byte and RST0-RST7 sit inside the data.
Result<size_t> skipEntropyData(Bytes b, size_t pos) {
  for (;;) {
    const void* found = std::memchr(b.data() + pos, 0xFF, b.size() - pos);
    if (found == nullptr) return cutOff("JPEG");
    pos = static_cast<size_t>(static_cast<const uint8_t*>(found) - b.data());
    if (pos + 1 >= b.size()) return cutOff("JPEG");
    const uint8_t next = b[pos + 1];
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
      pos += 2;
    } else if (next == 0xFF) {
      pos += 1;  // fill byte before a marker
    } else {
      return pos;
    }
  }
}

Result<ImageHeader> readJpeg(Bytes b) {
  size_t pos = 2;  // after SOI
  std::optional<ImageHeader> header;
  for (;;) {
    if (pos >= b.size()) return cutOff("JPEG");
    if (b[pos] != 0xFF) return fail("corrupt JPEG data: no marker where one belongs");
    while (pos < b.size() && b[pos] == 0xFF) ++pos;
    if (pos >= b.size()) return cutOff("JPEG");
    const uint8_t marker = b[pos++];
    if (marker == 0xD9) break;                                           // EOI
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD8 || marker == 0x00) return fail("corrupt JPEG data: misplaced marker");
    if (pos + 2 > b.size()) return cutOff("JPEG");
    const size_t length = be16(b, pos);
    if (length < 2) return fail("corrupt JPEG data: bad segment length");
    if (pos + length > b.size()) return cutOff("JPEG");
    if (isFrameHeader(marker) && !header) {
      if (length < 8) return fail("corrupt JPEG data: short frame header");
      // Precision, then height and width.
      const uint32_t height = be16(b, pos + 3);
      const uint32_t width = be16(b, pos + 5);
      if (height == 0) return fail("JPEG images whose height follows the scan are not supported");
      const Result<ImageHeader> frame = sized(ImageFormat::kJpeg, width, height);
      if (!frame.ok()) return frame;
      header = frame.value();
    }
    pos += length;
    if (marker == 0xDA) {  // SOS: entropy-coded data follows the header
      if (!header) return fail("corrupt JPEG data: scan before the frame header");
      const Result<size_t> next = skipEntropyData(b, pos);
      if (!next.ok()) return next.error();
      pos = next.value();
    }
  }
  if (!header) return fail("corrupt JPEG data: no frame header");
  return *header;
}

Result<ImageHeader> readWebp(Bytes b) {
  if (b.size() < 30) return cutOff("WebP");
  const Bytes chunk = b.subspan(12);
  if (startsWith(chunk, "VP8 ")) {
    // Frame tag (3 bytes), start code 9d 01 2a, then 14-bit width and height.
    if (b[23] != 0x9d || b[24] != 0x01 || b[25] != 0x2a) return fail("malformed WebP header");
    return sized(ImageFormat::kWebp, le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF);
  }
  if (startsWith(chunk, "VP8L")) {
    if (b[20] != 0x2F) return fail("malformed WebP header");
    const uint32_t bits = le32(b, 21);
    return sized(ImageFormat::kWebp, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (startsWith(chunk, "VP8X")) {
    const uint64_t width = (le32(b, 24) & 0xFFFFFF) + 1;
    const uint64_t height = (le32(b, 26) >> 8) + 1;
    return sized(ImageFormat::kWebp, width, height);
  }
  return fail("malformed WebP header");
}

Result<ImageHeader> readBmp(Bytes b) {
  if (b.size() < 26) return cutOff("BMP");
  const uint32_t infoSize = le32(b, 14);
  if (infoSize == 12) return sized(ImageFormat::kBmp, le16(b, 18), le16(b, 20));
  if (infoSize < 16) return fail("malformed BMP header");
  const int32_t width = static_cast<int32_t>(le32(b, 18));
  const int32_t height = static_cast<int32_t>(le32(b, 22));  // negative: rows top down
  if (width < 0) return fail("malformed BMP header");
  return sized(ImageFormat::kBmp, static_cast<uint64_t>(width),
               height < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(height))
                          : static_cast<uint64_t>(height));
}

uint64_t saturatingProduct(uint64_t a, uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// Tiles up to this many pixels are usual whatever the image's size, and cost the decoder a few
// megabytes at most.
constexpr uint64_t kUsualTilePixels = 512 * 512;

// The first image directory's ImageWidth (256) and ImageLength (257) entries; its TileWidth
// (322) and TileLength (323), because the decoder holds a whole tile in memory.
Result<ImageHeader> readTiff(Bytes b) {
  if (b.size() < 8) return cutOff("TIFF");
  const bool little = b[0] == 'I';
  const auto u16 = [&](size_t at) { return little ? le16(b, at) : be16(b, at); };
  const auto u32 = [&](size_t at) { return little ? le32(b, at) : be32(b, at); };
  const auto u64 = [&](size_t at) -> uint64_t {
    const uint64_t lo = u32(at), hi = u32(at + 4);
    return little ? (hi << 32) | lo : (lo << 32) | hi;
  };
  const bool big = u16(2) == 43;
  if (big && (b.size() < 16 || u16(4) != 8)) return fail("malformed TIFF header");
  const uint64_t directory = big ? u64(8) : u32(4);
  const size_t countSize = big ? 8 : 2;
  const size_t entrySize = big ? 20 : 12;
  if (directory > b.size() || b.size() - directory < countSize) return cutOff("TIFF");
  const uint64_t entries = big ? u64(directory) : u16(directory);
  if (entries > (b.size() - directory - countSize) / entrySize) return cutOff("TIFF");
  enum Field { kWidth, kHeight, kTileWidth, kTileLength, kFields };
  constexpr uint32_t kTags[kFields] = {256, 257, 322, 323};
  std::optional<uint64_t> values[kFields];
  for (uint64_t i = 0; i < entries; ++i) {
    const size_t at = static_cast<size_t>(directory + countSize + i * entrySize);
    const uint32_t* known = std::find(std::begin(kTags), std::end(kTags), u16(at));
    if (known == std::end(kTags)) continue;
    std::optional<uint64_t>& field = values[known - std::begin(kTags)];
    // The decoder takes a tag's first entry and ignores any repeat of it; so must the size.
    if (field) continue;
    const uint32_t type = u16(at + 2);
    const size_t value = at + (big ? 12 : 8);
    if (type == 3) {
      field = u16(value);  // SHORT
    } else if (type == 4) {
      field = u32(value);  // LONG
    } else if (type == 16 && big) {
      field = u64(value);  // LONG8
    } else {
      return fail("malformed TIFF image size");
    }
  }
  const Result<ImageHeader> sizedHeader =
      sized(ImageFormat::kTiff, values[kWidth].value_or(0), values[kHeight].value_or(0));
  if (!sizedHeader.ok()) return sizedHeader;
  const ImageHeader& header = sizedHeader.value();
  if (values[kTileWidth] && values[kTileLength] &&
      saturatingProduct(*values[kTileWidth], *values[kTileLength]) >
          std::max(saturatingProduct(header.width, header.height), kUsualTilePixels)) {
    return fail("TIFF tiles larger than the image are not supported");
  }
  return header;
}

// Netpbm headers: "P1" to "P6" then width and height as decimal text, "P7" with WIDTH and
// HEIGHT lines, "PF"/"Pf" (float maps) like P6. '#' starts a comment up to the line end.
class PnmReader {
 public:
  explicit PnmReader(Bytes b) : b_(b) {}

  Result<uint64_t> number() {
    skipSpaceAndComments();
    if (pos_ >= b_.size()) return cutOff("PNM");
    if (b_[pos_] < '0' || b_[pos_] > '9') return fail("malformed PNM header");
    uint64_t value = 0;
    while (pos_ < b_.size() && b_[pos_] >= '0' && b_[pos_] <= '9') {
      value = value * 10 + static_cast<uint64_t>(b_[pos_++] - '0');
      if (value > (uint64_t{1} << 40)) return fail("malformed PNM header");
    }
    // The decoder takes the byte after a number as its end: a comment opened right there
    // would have its text read as the next number.
    if (pos_ < b_.size() && b_[pos_] == '#') return fail("malformed PNM header");
    return value;
  }

  Result<std::string_view> word() {
    skipSpaceAndComments();
    const size_t start = pos_;
    while (pos_ < b_.size() && !isSpace(b_[pos_])) ++pos_;
    if (pos_ >= b_.size()) return cutOff("PNM");
    return std::string_view(reinterpret_cast<const char*>(b_.data()) + start, pos_ - start);
  }

 private:
  static bool isSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

  void skipSpaceAndComments() {
    while (pos_ < b_.size()) {
      if (isSpace(b_[pos_])) {
        ++pos_;
      } else if (b_[pos_] == '#') {
        while (pos_ < b_.size() && b_[pos_] != '\n' && b_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  Bytes b_;
  size_t pos_ = 2;  // after the magic number
};

Result<ImageHeader> readPnm(Bytes b) {
  PnmReader reader(b);
  if (b[1] != '7') {
    const Result<uint64_t> width = reader.number();
    if (!width.ok()) return width.error();
    const Result<uint64_t> height = reader.number();
    if (!height.ok()) return height.error();
    return sized(ImageFormat::kPnm, width.value(), height.value());
  }
  uint64_t width = 0, height = 0;
  for (int words = 0; words < 64; ++words) {
    const Result<std::string_view> key = reader.word();
    if (!key.ok()) return key.error();
    if (key.value() == "ENDHDR") return sized(ImageFormat::kPnm, width, height);
    for (auto [name, field] : {std::pair{"WIDTH", &width}, std::pair{"HEIGHT", &height}}) {
      if (key.value() != name) continue;
      const Result<uint64_t> number = reader.number();
      if (!number.ok()) return number.error();
      *field = number.value();
    }
  }
  return fail("malformed PAM header");
}

}  // namespace

const char* imageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng:
      return "PNG";
    case ImageFormat::kJpeg:
      return "JPEG";
    case ImageFormat::kWebp:
      return "WebP";
    case ImageFormat::kBmp:
      return "BMP";
    case ImageFormat::kTiff:
      return "TIFF";
    case ImageFormat::kPnm:
      return "PNM";
    case ImageFormat::kSunRaster:
      return "Sun raster";
  }
  return "image";
}

namespace {

Result<ImageHeader> readByFormat(Bytes b) {
  if (startsWith(b, "\x89PNG\r\n\x1a\n")) return readPng(b);
  if (startsWith(b, "\xFF\xD8\xFF")) return readJpeg(b);
  if (startsWith(b, "RIFF") && b.size() >= 12 && std::memcmp(b.data() + 8, "WEBP", 4) == 0) {
    return readWebp(b);
  }
  if (startsWith(b, "BM")) return readBmp(b);
  if (startsWith(b, std::string_view("II*\0", 4)) || startsWith(b, std::string_view("MM\0*", 4)) ||
      startsWith(b, std::string_view("II+\0", 4)) || startsWith(b, std::string_view("MM\0+", 4))) {
    return readTiff(b);
  }
  if (b.size() >= 3 && b[0] == 'P' &&
      ((b[1] >= '1' && b[1] <= '7') || b[1] == 'F' || b[1] == 'f') &&
      (b[2] == ' ' || (b[2] >= '\t' && b[2] <= '\r'))) {
    return readPnm(b);
  }
  if (startsWith(b, "\x59\xA6\x6A\x95")) {
    if (b.size() < 12) return cutOff("Sun raster");
    return sized(ImageFormat::kSunRaster, be32(b, 4), be32(b, 8));
  }
  return fail(
      "not an image format this worker reads (PNG, JPEG, WebP, BMP, TIFF, PNM, Sun raster)");
}

// Signatures of the decoder library's other decoders that lie past a file's first bytes: the
// library picks a decoder by signature, and when the decoder of the format read here declines
// a file (its WebP decoder checks more of the header than this reader), it goes on to these,
// which read other formats with other libraries (one of which aborts the process on bad data).
struct ForeignSignature {
  size_t offset;
  std::string_view text;
  const char* format;
};
constexpr ForeignSignature kForeignSignatures[] = {{128, "DICM", "DICOM"}, {140, "DTED", "DTED"}};

}  // namespace

Result<ImageHeader> readImageHeader(Bytes b) {
  const Result<ImageHeader> read = readByFormat(b);
  if (!read.ok()) return read;
  const ImageHeader& header = read.value();
  for (const ForeignSignature& foreign : kForeignSignatures) {
    if (b.size() >= foreign.offset + foreign.text.size() &&
        startsWith(b.subspan(foreign.offset), foreign.text)) {
      return fail(std::string(imageFormatName(header.format)) + " data that also carries the " +
                  foreign.format + " signature");
    }
  }
  return header;
}

}  // namespace orvex::clip
