// Large requests build large trees. Touching fresh memory one 4 KiB page at a
// time costs a page fault each, which dominates the time of a large request;
// backing the heap with transparent huge pages takes 512 times fewer faults.
#pragma once

#include <cstddef>

namespace orvex::memory {

// Extends the heap by about `bytes` of address space marked for huge pages, so
// that the next `bytes` of allocations fault in 2 MiB at a time. Untouched
// space costs no memory. Does nothing below a few MiB, when already prepared,
// or where the system offers no huge pages (allocation works as before).
void prepare_heap(size_t bytes);

}  // namespace orvex::memory
