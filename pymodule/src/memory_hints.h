// Hints to the C library and the kernel around copying a tensor out of the mapping. They
// change how much memory stays resident and how the pages are faulted in, never what a
// tensor holds.
#pragma once

#include <cstddef>

namespace orvex::vlmodel {

// Copies at least this large are worth the hints below: each costs a system call, less
// than the page faults or the held memory it saves.
inline constexpr std::size_t kHintedCopyFrom = std::size_t(1) << 20;

// Hands the memory that the C allocator keeps in free blocks back to the system. A caller
// streaming a model drops each tensor before asking for the next; glibc keeps such freed
// blocks resident (after the first large free it serves blocks up to that size from its
// heap, where holes cannot be given back by shrinking it), so a long stream would otherwise
// hold several tensors' worth of memory it no longer uses. A no-op on other C libraries.
// Never fails.
void release_free_heap_memory();

// Asks the kernel to map the pages of [address, address + length) in one call, readable or
// writable, instead of taking one page fault per page during the copy. Memory that was just
// handed back faults in again, and this keeps that cheap. Only a hint: a kernel without it
// (before Linux 5.14), or a range it refuses, changes nothing. Never fails.
void prefault(const void* address, std::size_t length, bool writable);

// Fresh memory of at least this size is worth a huge page: the tensor's aligned part holds one.
inline constexpr std::size_t kHugePageSize = std::size_t(2) << 20;

// Returns whether memory the module copies into is to be marked for transparent huge pages:
// not when the environment variable ORVEX_HUGE_PAGES is "0" or "off" (read on every call, so
// a process may change it between loads), nor when the system's setting is "never". Never
// fails.
bool huge_pages_wanted();

// Marks the 2 MiB-aligned part of [address, address + length) for transparent huge pages when
// the range is at least kHugePageSize long and huge_pages_wanted(). A fresh 4 KiB page costs
// far more than the bytes copied into it; a huge page is faulted in once per 2 MiB. Call it
// before the first write, or the pages already there stay small. Only a hint: a kernel that
// refuses it changes nothing. Never fails.
void advise_huge_pages(void* address, std::size_t length);

}  // namespace orvex::vlmodel
