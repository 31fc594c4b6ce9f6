// The throughput floor: read the whole request from standard input, parse it
// completely with simdjson (structure, numbers, strings, UTF-8 validated) and
// write it back minified. What is left of an operation's time above this is the
// operation itself.
//
// The floor gets what orvex-core has: a fresh 4 KiB page costs this machine a
// lot to fault in, so the heap is extended once and marked for transparent huge
// pages (as orvex-core's memory/huge_heap does), and the minified text comes
// from simdjson's vectorized minifier over the validated request rather than
// from its document printer, which formats element by element.
#include <malloc.h>
#include <simdjson.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Extends the heap by `bytes` and marks it for huge pages; false when the heap
// did not grow or the marking failed.
bool prepare_heap(size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, INT32_MAX);
  if (bytes > INT32_MAX) bytes = INT32_MAX;
  const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  mallopt(M_TOP_PAD, static_cast<int>(bytes));
  // The request must be larger than the free space at the top of the heap that
  // start-up left (keepcost), or malloc serves it from there and never extends
  // the heap: then nothing is marked and every 4 KiB page faults on its own.
  void* volatile probe = malloc(mallinfo2().keepcost + 64);
  mallopt(M_TOP_PAD, 128 << 10);  // glibc's default again
  free(probe);
  const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
  if (after <= before) return false;
  const uintptr_t start = (before + kHuge - 1) & ~(kHuge - 1), end = after & ~(kHuge - 1);
  return end > start && madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) == 0;
}

}  // namespace

int main() {
  struct stat st {};
  size_t capacity = fstat(0, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
  // From the same request size on as orvex-core (16 times the request, at
  // least 4 MiB). A floor that silently lost its set-up would make every ratio
  // against it look better than it is: it fails instead.
  if (16 * capacity >= (size_t{4} << 20) && !prepare_heap(16 * capacity)) {
    std::fprintf(stderr, "simdjson_echo: could not extend the heap for huge pages\n");
    return 3;
  }
  capacity = capacity + 1 < (1 << 16) ? (1 << 16) : capacity + 1;
  auto buffer = static_cast<char*>(malloc(capacity + simdjson::SIMDJSON_PADDING));
  size_t size = 0;
  for (ssize_t n; (n = read(0, buffer + size, capacity - size)) > 0;) {
    size += static_cast<size_t>(n);
    if (size == capacity) {
      capacity *= 2;
      buffer = static_cast<char*>(realloc(buffer, capacity + simdjson::SIMDJSON_PADDING));
    }
  }
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (auto error = parser.parse(buffer, size, false).get(doc)) {
    std::fprintf(stderr, "%s\n", simdjson::error_message(error));
    return 2;
  }
  std::unique_ptr<char[]> out(new char[size + 1]);
  size_t out_size = 0;
  if (simdjson::minify(buffer, size, out.get(), out_size) != simdjson::SUCCESS) return 2;
  out[out_size++] = '\n';
  return std::fwrite(out.get(), 1, out_size, stdout) == out_size ? 0 : 1;
}
