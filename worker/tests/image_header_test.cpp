/*
 * Tests readImageHeader, which recognizes an image's format and returns its declared width and
 * height, or a platform error for a file it refuses. The helpers build minimal PNG, JPEG, TIFF and
 * WebP files byte by byte. The cases cover each supported format's size fields and the ways a file
 * is refused: unknown formats, truncation, empty sides, tile or chunk sizes the file cannot back,
 * and another decoder's signature inside the file.
 */
#include "image_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvex::clip {
namespace {

std::vector<uint8_t> bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Writes the value most significant byte first; le32 and le16 below write least significant byte
// first.
std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string le32(uint32_t v) {
  return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string le16(uint32_t v) {
  return {char(v), char(v >> 8)};
}

// The signature and the IHDR chunk (its checksum is not read), then `more`.
std::string png(uint32_t width, uint32_t height, const std::string& more = "") {
  // A length of 13 precedes the IHDR type, followed by the big-endian width and height, five
  // further header bytes and a zero checksum.
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
         std::string("\x08\x02\x00\x00\x00", 5) + be32(0) + more;
}

// SOI, a frame header (SOF0 or another), a scan with entropy data holding a stuffed 0xFF and
// a restart marker, then EOI.
std::string jpeg(uint16_t width, uint16_t height, char frame = '\xC0') {
  const std::string app0 = std::string("\xFF\xE0\x00\x06JFIF", 8);
  // The frame header stores the height before the width, each as two bytes with the high byte
  // first.
  const std::string sof = std::string("\xFF", 1) + frame + std::string("\x00\x0B\x08", 3) +
                          char(height >> 8) + char(height) + char(width >> 8) + char(width) +
                          std::string("\x01\x01\x11\x00", 4);
  const std::string sos = std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  const std::string data = std::string("\x12\xFF\x00\x34\xFF\xD0\x56", 7);
  // The file ends with the two-byte end marker after seven bytes of entropy data, so cutting 2
  // bytes removes the marker and cutting 5 stops inside the scan.
  return std::string("\xFF\xD8", 2) + app0 + sof + sos + data + std::string("\xFF\xD9", 2);
}

// Further entries follow the size, each a tag with a LONG value.
std::string tiff(bool little, uint32_t width, uint32_t height,
                 const std::vector<std::pair<uint16_t, uint32_t>>& more = {}) {
  const auto u16 = [&](uint32_t v) {
    return little ? le16(v) : std::string{char(v >> 8), char(v)};
  };
  const auto u32 = [&](uint32_t v) { return little ? le32(v) : be32(v); };
  // The byte-order mark sets the endianness of every later field.
  std::string out = little ? std::string("II*\0", 4) : std::string("MM\0*", 4);
  // The first directory starts at offset 8, right after the header, and holds three entries plus
  // one for each extra tag.
  out += u32(8) + u16(3 + static_cast<uint32_t>(more.size()));
  // Each entry is 12 bytes: tag, type, count, then a four-byte value field. The width is written
  // as type 4 with a full 32-bit value.
  out += u16(256) + u16(4) + u32(1) + u32(width);                          // LONG
  // The height is type 3 and fills two bytes of the value field, padded with zeros, so this helper
  // cannot write a height above 65535.
  out += u16(257) + u16(3) + u32(1) + u16(height) + std::string(2, '\0');  // SHORT
  out += u16(259) + u16(3) + u32(1) + u16(1) + std::string(2, '\0');
  for (const auto& [tag, value] : more) out += u16(tag) + u16(4) + u32(1) + u32(value);
  // A zero offset after the entries ends the directory chain.
  return out + u32(0);
}

// A lossless WebP header of 7 x 5 whose bytes from `offset` on are `text`.
std::string webpAlso(size_t offset, const std::string& text) {
  // The size fields (4 << 14) | 6 give 7 x 5 because the test cases show each side stored one less
  // than its value. The lossless case below gets 50 x 100 from 49 and 99 in the same way.
  std::string file = "RIFF" + le32(200) + "WEBPVP8L" + le32(188) + "\x2f" + le32((4 << 14) | 6);
  // Pads the header with zeros up to `offset`, so `text` starts exactly there.
  file.resize(offset, '\0');
  // Sixteen zero bytes follow, so the inserted signature does not end the file.
  return file + text + std::string(16, '\0');
}

TEST(ReadImageHeader, DeclaredSizeOfEveryFormat) {
  struct Case {
    const char* name;
    std::string file;
    ImageFormat format;
    uint64_t width, height;
  };
  // Large sizes such as 30000, 65535, 16383, 16777216 and 100000 must come back exactly, and a
  // top-down BMP's height of -9 reads as 9. A PNG is read from its IHDR whatever chunks or junk
  // follow. PNM headers may hold comments, any whitespace between fields, or the PAM keyword form.
  const std::vector<Case> cases = {
      {"png", png(30000, 30000), ImageFormat::kPng, 30000, 30000},
      {"png with data, its end, and bytes after it",
       png(7, 5, be32(2) + "IDATxx" + be32(0) + be32(0) + "IEND" + be32(0) + "junk"),
       ImageFormat::kPng, 7, 5},
      {"jpeg baseline", jpeg(640, 480), ImageFormat::kJpeg, 640, 480},
      {"jpeg progressive", jpeg(65535, 2, '\xC2'), ImageFormat::kJpeg, 65535, 2},
      {"webp lossy",
       "RIFF" + le32(30) + "WEBPVP8 " + le32(10) + std::string("\x00\x00\x00\x9d\x01\x2a", 6) +
           le16(16383) + le16(0xC000 | 200),
       ImageFormat::kWebp, 16383, 200},
      {"webp lossless",
       "RIFF" + le32(30) + "WEBPVP8L" + le32(10) + "\x2f" + le32((99 << 14) | 49) +
           std::string(5, '\0'),
       ImageFormat::kWebp, 50, 100},
      {"webp extended",
       "RIFF" + le32(30) + "WEBPVP8X" + le32(10) + le32(0) +
           std::string("\xff\xff\xff\x0f\x27\x00", 6),
       ImageFormat::kWebp, 16777216, 10000},
      {"bmp bottom-up", "BM" + std::string(12, '\0') + le32(40) + le32(7) + le32(9),
       ImageFormat::kBmp, 7, 9},
      {"bmp top-down", "BM" + std::string(12, '\0') + le32(40) + le32(7) + le32(uint32_t(-9)),
       ImageFormat::kBmp, 7, 9},
      {"bmp os/2", "BM" + std::string(12, '\0') + le32(12) + le16(3) + le16(4) + "xxxx",
       ImageFormat::kBmp, 3, 4},
      {"tiff little-endian", tiff(true, 100000, 3), ImageFormat::kTiff, 100000, 3},
      {"tiff big-endian", tiff(false, 5, 6), ImageFormat::kTiff, 5, 6},
      // The decoder ignores repeats of a tag: a later, smaller size must not pass the limit.
      {"tiff with its width repeated", tiff(true, 4000, 5, {{256, 7}}), ImageFormat::kTiff, 4000,
       5},
      {"tiff with its height repeated", tiff(false, 7, 5000, {{257, 1}, {257, 2}}),
       ImageFormat::kTiff, 7, 5000},
      {"tiff tiled as usual", tiff(true, 7, 5, {{322, 512}, {323, 512}}), ImageFormat::kTiff, 7, 5},
      {"tiff of tiles no larger than itself", tiff(true, 4096, 1024, {{322, 4096}, {323, 1024}}),
       ImageFormat::kTiff, 4096, 1024},
      {"ppm with a comment", "P6\n# made by hand\n 12 8\n255\n", ImageFormat::kPnm, 12, 8},
      {"pgm", "P5 3 2 255 ", ImageFormat::kPnm, 3, 2},
      {"pam", "P7\nWIDTH 4\nHEIGHT 5\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
       ImageFormat::kPnm, 4, 5},
      {"pfm", "PF\n2 3\n-1.0\n", ImageFormat::kPnm, 2, 3},
      {"sun raster", "\x59\xA6\x6A\x95" + be32(11) + be32(13) + be32(24), ImageFormat::kSunRaster,
       11, 13},
  };
  // A refused file adds a failure and skips the field checks, so every case is still reported.
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = bytes(c.file);
    const Result<ImageHeader> read = readImageHeader(file);
    if (!read.ok()) {
      ADD_FAILURE() << c.name << ": " << read.error().text();
      continue;
    }
    const ImageHeader& header = read.value();
    EXPECT_EQ(header.format, c.format) << c.name;
    EXPECT_EQ(header.width, c.width) << c.name;
    EXPECT_EQ(header.height, c.height) << c.name;
  }
}

#if defined(ORVEX_CHECKS)
// The image reader divides the pixel limit by the height; an empty side is a bug here.
TEST(ImageHeaderDeathTest, AnEmptySideIsCaught) {
  // ImageHeader's constructor itself checks that both sides are non-zero.
  EXPECT_DEATH(ImageHeader(ImageFormat::kPng, 8, 0), "check failed: width != 0 && height != 0");
  EXPECT_DEATH(ImageHeader(ImageFormat::kJpeg, 0, 8), "check failed: width != 0 && height != 0");
}
#endif

TEST(ReadImageHeader, RefusesWhatItCannotTrust) {
  // A whole 8 x 8 JPEG, cut at different lengths for the truncation cases.
  const std::string whole = jpeg(8, 8);
  // Each case names a substring the error's description must contain. A frame height of 0 in a
  // JPEG is refused as not supported rather than as empty. Tiles of 16384 on a 7 x 5 TIFF are
  // refused, while tiles of 512 on the same size pass above.
  const struct {
    const char* name;
    std::string file;
    const char* why;
  } cases[] = {
      {"empty", "", "not an image format"},
      {"text", "plain text, not an image\n", "not an image format"},
      {"gif", "GIF89a\x01\x00\x01\x00", "not an image format"},
      {"png cut in its header", png(8, 8).substr(0, 20), "truncated PNG"},
      {"png of zero width", png(0, 8), "empty image"},
      // The decoder would allocate the gigabyte the chunk claims before finding it missing.
      {"png with a chunk longer than the file", png(7, 5, be32(1u << 30) + "eXIf" + "short"),
       "truncated PNG"},
      {"jpeg without its end marker", whole.substr(0, whole.size() - 2), "truncated JPEG"},
      {"jpeg cut inside the scan", whole.substr(0, whole.size() - 5), "truncated JPEG"},
      {"jpeg cut in a segment", whole.substr(0, 12), "truncated JPEG"},
      {"jpeg without a frame", std::string("\xFF\xD8\xFF\xD9", 4), "no frame header"},
      {"jpeg with its height after the scan", jpeg(8, 0), "not supported"},
      {"jpeg with a zero-length segment", std::string("\xFF\xD8\xFF\xE0\x00\x00", 6),
       "bad segment length"},
      {"tiff whose directory lies past the end", std::string("II*\0", 4) + le32(1000),
       "truncated TIFF"},
      {"tiff without a size", tiff(true, 0, 4), "empty image"},
      // The decoder would hold a gigabyte for a tile of a 7 x 5 image.
      {"tiff of tiles far larger than itself", tiff(true, 7, 5, {{322, 16384}, {323, 16384}}),
       "TIFF tiles larger than the image"},
      {"pnm with a letter for its width", "P6\nx 8\n255\n", "malformed PNM"},
      {"pnm cut after its width", "P6\n12", "truncated PNM"},
      // The decoder would read 99999 as the height.
      {"pnm with a comment right after its width", "P6\n7#99999\n1 255\n", "malformed PNM"},
      {"webp of unknown kind", "RIFF" + le32(30) + "WEBPABCD" + std::string(18, '\0'),
       "malformed WebP"},
      // When its own decoder declines a file, the library hands it to a decoder whose
      // signature lies further in: the DICOM one aborted the process.
      {"webp that is also a DICOM file", webpAlso(128, "DICM"), "the DICOM signature"},
      {"webp that is also a DTED file", webpAlso(140, "DTED"), "the DTED signature"},
      {"png that is also a DICOM file", png(7, 5, std::string(95, '\0') + "DICM"),
       "the DICOM signature"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> file = bytes(c.file);
    const Result<ImageHeader> read = readImageHeader(file);
    if (read.ok()) {
      ADD_FAILURE() << c.name << ": accepted";
      continue;
    }
    const std::string& why = read.error().description();
    // Every refusal must be a platform error with code 0, and its description is matched by
    // substring.
    EXPECT_EQ(read.error().code(), 0) << c.name;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
  }
}

}  // namespace
}  // namespace orvex::clip
