#include "mapping_faults.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "base/dcheck.h"
#include "error.h"

namespace orvex::vlmodel {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the handler stores to it");

// Set once, before the handler is installed, and only read afterwards.
pthread_key_t g_scope_key;
struct sigaction g_previous_action;
std::uintptr_t g_page_size = 0;

// The innermost scope of the calling thread. glibc's pthread_getspecific takes no lock and
// allocates nothing, so the handler may call it; a thread_local of a library loaded with
// dlopen may allocate on its first use in a thread.
const MappingFaultScope::Range* innermost_scope() {
  return static_cast<const MappingFaultScope::Range*>(pthread_getspecific(g_scope_key));
}

// Marks the mapping lost and maps zero pages over it from the faulting page on, so the faulting
// instruction reads zeros when it runs again. The raw system call keeps a sanitizer's mmap
// interceptor out of the handler. Returns false when no scope of this thread covers `address`
// or the pages cannot be replaced.
bool replace_lost_pages(std::uintptr_t address) {
  for (const auto* range = innermost_scope(); range != nullptr; range = range->outer) {
    if (address < range->begin || address >= range->end) continue;
    // Before the pages change: a thread that reads a zero page afterwards and then this flag
    // sees it set (the system call that changes the mapping orders both).
    range->lost->store(true);
    const std::uintptr_t first = address / g_page_size * g_page_size;
    const long mapped = ::syscall(SYS_mmap, first, range->end - first, PROT_READ,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    return mapped == static_cast<long>(first);
  }
  return false;
}

// Does for a bus error what would have happened without this module's handler.
void pass_on(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = g_previous_action;
  const bool sent = info == nullptr || info->si_code <= 0;  // by kill() or raise(), not a fault
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler == SIG_IGN && sent) return;
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // The default action: a fault repeats when the instruction runs again; a sent signal is sent
  // again, and arrives once this handler returns.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  if (sent) ::raise(signal);
}

void on_bus_error(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const bool recovered = info != nullptr && info->si_code > 0 &&
                         replace_lost_pages(reinterpret_cast<std::uintptr_t>(info->si_addr));
  errno = saved_errno;
  if (!recovered) pass_on(signal, info, context);
}

void install() {
  g_page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (int error = pthread_key_create(&g_scope_key, nullptr); error != 0) {
    throw Error::runtime(std::string("pthread_key_create: ") + std::strerror(error));
  }
  // The handler it replaces is read first: a bus error may arrive the moment this one is in.
  if (::sigaction(SIGBUS, nullptr, &g_previous_action) != 0) {
    throw Error::runtime(std::string("sigaction(SIGBUS): ") + std::strerror(errno));
  }
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, nullptr) != 0) {
    throw Error::runtime(std::string("sigaction(SIGBUS): ") + std::strerror(errno));
  }
}

}  // namespace

void install_mapping_fault_handler() {
  static std::once_flag once;
  std::call_once(once, install);
}

MappingFaultScope::MappingFaultScope(const void* begin, std::size_t length,
                                     std::atomic<bool>& lost) {
  install_mapping_fault_handler();
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  // A mapping starts on a page; anything else is not one.
  ORVEX_DCHECK(first % g_page_size == 0);
  const std::uintptr_t pages = (length + g_page_size - 1) / g_page_size;
  range_ = Range{first, first + pages * g_page_size, &lost, innermost_scope()};
  // The handler runs on this thread, between any two of its instructions: the range must be
  // complete before the handler can find it.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (pthread_setspecific(g_scope_key, &range_) != 0) throw Error::memory();
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

MappingFaultScope::~MappingFaultScope() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // Restoring a value this thread stored before needs no memory, so this cannot fail.
  pthread_setspecific(g_scope_key, const_cast<Range*>(range_.outer));
}

}  // namespace orvex::vlmodel
