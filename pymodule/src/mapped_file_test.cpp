/*
 * Tests MappedFile against temporary files: read_at must give the same bytes as copy from the
 * mapping, a file truncated under the mapping must fail with the lost-mapping OSError on every
 * later read, and checked builds must abort on ranges outside the mapping and on a fault scope
 * that does not start on a page. Each test writes its own file with write_file, and TearDown
 * removes it.
 */
#include "mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "error.h"
#include "mapping_faults.h"

namespace orvex::vlmodel {
namespace {

// A file of `size` bytes, byte i holding i % 251, removed with the fixture.
class MappedFileTest : public ::testing::Test {
 protected:
  void write_file(std::size_t size) {
    // mkstemp replaces the six X's in place, so the name must be a writable array, not a string
    // literal.
    char name[] = "/tmp/vlmodel-mapped-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    path_ = name;
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i % 251);
    ASSERT_EQ(::write(fd, bytes.data(), size), static_cast<ssize_t>(size));
    ::close(fd);
  }
  void TearDown() override {
    // path_ stays empty when mkstemp failed, so nothing is unlinked.
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  std::string path_;
};

TEST_F(MappedFileTest, ReadAtGivesTheBytesOfTheMapping) {
  // 3 MiB file; offset 12345 plus length 2 MiB + 17 ends at byte 2109514, inside the file, and
  // neither end is page-aligned, so both readers cross unaligned page boundaries.
  write_file(3 << 20);
  MappedFile file(path_);
  const std::size_t offset = 12345;
  const std::size_t length = (2 << 20) + 17;
  std::vector<unsigned char> read(length), mapped(length);
  file.read_at(offset, length, read.data());
  file.copy(offset, length, mapped.data());
  EXPECT_EQ(read, mapped);
}

TEST_F(MappedFileTest, ReadAtOfAFileCutShortIsTheLostMappingError) {
  write_file(1 << 20);
  MappedFile file(path_);
  // The file shrinks to one page while the 1 MiB mapping stays, so the requested range runs past
  // the file's end.
  ASSERT_EQ(::truncate(path_.c_str(), 4096), 0);
  std::vector<unsigned char> target(1 << 20);
  for (int attempt = 0; attempt < 2; ++attempt) {  // and it stays lost
    try {
      // The first attempt finds the file ending early and marks the mapping lost; the second
      // throws at once from that flag.
      file.read_at(0, target.size(), target.data());
      ADD_FAILURE() << "attempt " << attempt << ": no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), Error::Kind::kOs) << "attempt " << attempt;
      EXPECT_STREQ(error.what(), "checkpoint file was truncated or could not be read while mapped")
          << "attempt " << attempt;
    }
  }
}

#if defined(ORVEX_CHECKS)
TEST_F(MappedFileTest, ARangeOutsideTheMappingStopsACheckedBuild) {
  write_file(4096);
  MappedFile file(path_);
  std::vector<unsigned char> target(8192);
  // Offset 1 plus 4096 ends one byte past the 4096-byte mapping; offset 4097 with length 0 starts
  // past it, so even an empty range is checked.
  EXPECT_DEATH(file.read_at(1, 4096, target.data()), "check failed");
  EXPECT_DEATH(file.copy(4097, 0, target.data()), "check failed");
}

TEST_F(MappedFileTest, AFaultScopeNotAtAMappingsStartStopsACheckedBuild) {
  write_file(8192);
  MappedFile file(path_);
  std::atomic<bool> lost{false};
  // data() starts on a page, so data() + 1 fails the alignment check in the scope's constructor.
  EXPECT_DEATH(MappingFaultScope(file.data() + 1, 100, lost), "check failed");
}
#endif

}  // namespace
}  // namespace orvex::vlmodel
