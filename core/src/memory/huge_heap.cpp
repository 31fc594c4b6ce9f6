#include "memory/huge_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

namespace orvex::memory {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kSmallest = size_t{4} << 20;
// glibc's largest mmap threshold: blocks up to this size come from the heap.
constexpr int kMmapThreshold = 32 << 20;
constexpr int kDefaultTopPad = 128 << 10;

size_t prepared = 0;

uintptr_t align_up(uintptr_t p) {
  return (p + kHugePage - 1) & ~(kHugePage - 1);
}

}  // namespace

void prepare_heap(size_t bytes) {
  if (bytes < kSmallest || bytes <= prepared || bytes > (size_t{1} << 40)) return;
  if (prepared == 0) {
    // Big blocks (arrays, the reply) come from the prepared heap too, and free
    // space at its top is never cut back.
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
  }
  const size_t extra = bytes - prepared;
  if (extra > static_cast<size_t>(INT_MAX)) return;
  const uintptr_t before = reinterpret_cast<uintptr_t>(sbrk(0));
  // One allocation larger than the free top of the heap makes malloc extend it
  // by that plus the pad, in one step; freed again, it leaves the space to all.
  mallopt(M_TOP_PAD, static_cast<int>(extra));
  // Volatile: the compiler would drop a malloc that is only freed.
  void* volatile probe = malloc(mallinfo2().keepcost + 64);
  mallopt(M_TOP_PAD, kDefaultTopPad);
  free(probe);
  const uintptr_t after = reinterpret_cast<uintptr_t>(sbrk(0));
  if (after <= before) return;  // served elsewhere: nothing to mark
  const uintptr_t start = align_up(before);
  const uintptr_t end = after & ~(kHugePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  prepared = bytes;
}

}  // namespace orvex::memory
