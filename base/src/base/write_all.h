// Writing a whole buffer to a file descriptor.
#pragma once

#include <string_view>

namespace orvex::base {

// Writes all of `bytes` to `fd`, retrying short and interrupted writes. Returns false when a
// write fails or writes nothing (errno tells why); some bytes may have been written by then.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

}  // namespace orvex::base
