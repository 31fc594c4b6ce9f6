#include "memory_hints.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvex::vlmodel {

namespace {

// Values of Linux 5.14, for C library headers that predate them.
#ifndef MADV_POPULATE_READ
constexpr int MADV_POPULATE_READ = 22;
#endif
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

}  // namespace

void release_free_heap_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

void prefault(const void* address, std::size_t length, bool writable) {
  if (length == 0) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(address);
  const std::uintptr_t end = begin + length;
  // Pages only partly inside the range may belong to other memory: writing is asked for
  // whole pages inside it; reading, which changes nothing, for every page it touches.
  const std::uintptr_t first = writable ? (begin + page - 1) / page * page : begin / page * page;
  const std::uintptr_t last = writable ? end / page * page : (end + page - 1) / page * page;
  if (last <= first) return;
  ::madvise(reinterpret_cast<void*>(first), last - first,
            writable ? MADV_POPULATE_WRITE : MADV_POPULATE_READ);
}

}  // namespace orvex::vlmodel
