#include "memory_hints.h"

#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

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

// The kernel's setting marks the chosen value with brackets: "always [madvise] never". A kernel
// without the file has no transparent huge pages.
bool system_allows_huge_pages() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  if (!std::getline(setting, text)) return false;
  return text.find("[never]") == std::string::npos;
}

}  // namespace

bool huge_pages_wanted() {
  if (const char* value = std::getenv("ORVEX_HUGE_PAGES")) {
    if (std::strcmp(value, "0") == 0 || ::strcasecmp(value, "off") == 0) return false;
  }
  // The system's setting changes only by an administrator's hand; read once.
  static const bool allowed = system_allows_huge_pages();
  return allowed;
}

void advise_huge_pages(void* address, std::size_t length) {
  if (length < kHugePageSize || !huge_pages_wanted()) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(address);
  const std::uintptr_t first = (begin + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
  const std::uintptr_t last = (begin + length) / kHugePageSize * kHugePageSize;
  if (last <= first) return;
  // Only the aligned part: pages around it may belong to other allocations.
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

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
