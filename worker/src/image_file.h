// Reading an image file's bytes without trusting the path: only a regular file is read,
// opened once so the file checked is the file read, and never more than a set size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "worker_error.h"

namespace orvex::clip {

// Replaces the content of `bytes` with the whole content of the regular file at `path`
// (relative paths follow the working directory), reusing the vector's storage. The file is
// opened once, non-blocking and close-on-exec, so a FIFO or a device never blocks and is
// never read. Returns a platform WorkerError: "cannot open image <path>: <reason>" when it
// cannot be opened, names a directory or is not a regular file; "cannot read image <path>:
// …" on a read error or when it holds more than `maxBytes`. `bytes` is unspecified then.
Status readImageFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes);

}  // namespace orvex::clip
