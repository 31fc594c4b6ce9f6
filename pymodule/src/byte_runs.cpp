#include "byte_runs.h"

#include "base/dcheck.h"
#include "error.h"

namespace orvex::vlmodel {

namespace {

// Returns whether every run ends inside `size` bytes with no arithmetic overflow; sets `total`.
bool fits(const ByteRuns& runs, std::size_t size, std::size_t& total) {
  if (__builtin_mul_overflow(runs.length, runs.count, &total) || runs.offset > size) return false;
  if (total == 0) return true;
  std::size_t last_start = 0;
  std::size_t end = 0;
  return !__builtin_mul_overflow(runs.count - 1, runs.stride, &last_start) &&
         !__builtin_add_overflow(last_start, runs.length, &end) && end <= size - runs.offset;
}

}  // namespace

std::size_t checked_total(const ByteRuns& runs, std::size_t size) {
  std::size_t total = 0;
  const bool inside = fits(runs, size, total);
  ORVEX_DCHECK(inside);
  if (!inside) throw Error::value("internal error: a read outside the checkpoint's bytes");
  return total;
}

}  // namespace orvex::vlmodel
