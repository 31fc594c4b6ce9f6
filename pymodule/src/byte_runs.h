// Runs of bytes read out of a buffer, and the one rule every read of them keeps: each run lies
// inside the buffer, and the arithmetic that says so does not overflow.
#pragma once

#include <cstddef>

namespace orvex::vlmodel {

// `count` runs of `length` bytes; run i starts at offset + i * stride.
struct ByteRuns {
  std::size_t offset;
  std::size_t length;
  std::size_t stride;
  std::size_t count;
};

// Returns length * count, the bytes the runs hold, when every run lies inside a buffer of
// `size` bytes and no product or sum overflows. A bug of the caller otherwise: stops a checked
// build, and throws Error (ValueError) in a release build rather than read outside the buffer.
[[nodiscard]] std::size_t checked_total(const ByteRuns& runs, std::size_t size);

}  // namespace orvex::vlmodel
