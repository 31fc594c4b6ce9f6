// All of standard input, held outside the heap: a regular file is mapped, a
// pipe is read into a mapping that grows as needed. Keeping the request bytes
// out of the heap leaves the heap to the parsed tree and lets the bytes go back
// to the system in one call once they are parsed.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvex::host {

class StdinBytes {
 public:
  StdinBytes() = default;
  ~StdinBytes() { release(); }
  StdinBytes(const StdinBytes&) = delete;
  StdinBytes& operator=(const StdinBytes&) = delete;

  // Reads standard input to its end; false (errno set) when reading fails.
  bool read();
  std::string_view view() const { return {data_, size_}; }
  // Gives the bytes back; view() is empty afterwards.
  void release();

 private:
  bool map_file();
  bool read_stream();

  char* data_ = nullptr;     // the first request byte
  size_t size_ = 0;          // request bytes
  void* mapping_ = nullptr;  // what to unmap
  size_t mapped_ = 0;
};

}  // namespace orvex::host
