// Recovery from the bus error that a read of a mapped file raises when the file has shrunk (or
// its pages cannot be read) under the mapping, so a changed checkpoint costs an exception, not
// the process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orvex::vlmodel {

// Installs the process's SIGBUS handler; later calls do nothing. A bus error that no
// MappingFaultScope of the faulting thread covers goes on to the handler that was installed
// before, or to the default action, as if this one did not exist. Throws Error (RuntimeError)
// when the handler cannot be installed.
void install_mapping_fault_handler();

// While alive, a bus error of the calling thread on the mapping [begin, begin + length) sets
// `lost` and replaces the mapping's pages from the faulting one to its end with zero pages, so
// the read that faulted completes, with zeros, wherever it was (also inside other libraries).
// The reader checks `lost` afterwards and discards what it read. Scopes nest. Installs the
// handler if needed; throws Error (RuntimeError, or MemoryError) when it cannot be set up.
// `begin` must be the start of a private read-only mapping that nothing writes or maps over
// (its page alignment is checked in checked builds; the rest is MappedFile's to keep).
class MappingFaultScope {
 public:
  MappingFaultScope(const void* begin, std::size_t length, std::atomic<bool>& lost);
  ~MappingFaultScope();
  MappingFaultScope(const MappingFaultScope&) = delete;
  MappingFaultScope& operator=(const MappingFaultScope&) = delete;

  // What the handler reads of a scope: plain data on the guarded thread's own stack.
  struct Range {
    std::uintptr_t begin;
    std::uintptr_t end;  // page-aligned: the mapping covers whole pages
    std::atomic<bool>* lost;
    const Range* outer;  // the scope this one is nested in, or nullptr
  };

 private:
  Range range_;
};

}  // namespace orvex::vlmodel
