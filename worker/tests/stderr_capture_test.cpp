/*
 * Tests StderrCapture, which redirects descriptor 2 while it is alive. Its finish call hands back
 * the non-blank captured lines and restores the original standard error. The helpers write raw
 * bytes straight to descriptor 2 and identify its file by device and inode, so the redirection can
 * be seen without reading from it.
 */
#include "stderr_capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex::clip {
namespace {

void writeStderr(std::string_view text) {
  ASSERT_EQ(::write(STDERR_FILENO, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The file that descriptor 2 stands for, by device and inode.
std::pair<dev_t, ino_t> stderrFile() {
  struct stat info {};
  EXPECT_EQ(::fstat(STDERR_FILENO, &info), 0);
  return {info.st_dev, info.st_ino};
}

TEST(StderrCapture, ReturnsTheNonBlankLinesAndRestoresStandardError) {
  const auto original = stderrFile();
  StderrCapture capture;
  EXPECT_NE(stderrFile(), original);
  // Blank and whitespace-only lines are dropped, and the carriage returns of CRLF endings are
  // trimmed. An unterminated last line is still returned.
  writeStderr("libpng error: Read Error\n\n  \r\nsecond\r\nno line end");
  EXPECT_EQ(capture.finish(),
            (std::vector<std::string>{"libpng error: Read Error", "second", "no line end"}));
  EXPECT_EQ(stderrFile(), original);
  // A second finish returns nothing.
  EXPECT_TRUE(capture.finish().empty());
}

TEST(StderrCapture, KeepsAtMostTheLimit) {
  StderrCapture capture;
  const std::string line(1000, 'x');
  // Each 1001-byte write counts toward twice the limit.
  for (size_t written = 0; written < 2 * StderrCapture::kMaxCapturedBytes; written += 1001) {
    writeStderr(line + "\n");
  }
  size_t kept = 0;
  // A newline is added back per line, so the total matches the bytes kept.
  for (const std::string& captured : capture.finish()) kept += captured.size() + 1;
  EXPECT_LE(kept, StderrCapture::kMaxCapturedBytes + 1);
  EXPECT_GE(kept, StderrCapture::kMaxCapturedBytes / 2);
}

}  // namespace
}  // namespace orvex::clip
