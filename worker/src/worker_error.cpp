/*
 * Builds and renders WorkerError values. Worker errors carry the worker domain and a code;
 * platform errors have an empty domain and code 0. brokenRule and libraryFailure turn a failed
 * internal check or a thrown object into a platform error.
 */
#include "worker_error.h"

#include <stdexcept>
#include <utility>

#include "text.h"

namespace orvex::clip {

WorkerError::WorkerError(std::string domain, int code, std::string description)
    : domain_(std::move(domain)), code_(code), description_(std::move(description)) {}

WorkerError::WorkerError(WorkerCode code, std::string description)
    : WorkerError(kWorkerErrorDomain, static_cast<int>(code), std::move(description)) {}

WorkerError WorkerError::platform(std::string description) {
  return WorkerError(std::string(), 0, std::move(description));
}

std::string WorkerError::text() const {
  // An empty domain marks a platform error, shown as its description alone.
  if (domain_.empty()) return description_;
  // The conventional rendering of an error object: domain, code, description.
  return "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + description_ +
         "\" UserInfo={NSLocalizedDescription=" + description_ + "}";
}

WorkerError brokenRule(const char* rule, const char* file, int line) {
#if defined(ORVEX_CHECKS)
  base::dcheck_failed(rule, file, line);
#else
  return WorkerError::platform(std::string("internal error: ") + rule + " does not hold (" + file +
                               ":" + std::to_string(line) + ")");
#endif
}

WorkerError libraryFailure(const std::exception_ptr& thrown) {
  try {
    // Rethrowing recovers the thrown type, so the text of a std::exception can be flattened to one
    // line.
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return WorkerError::platform(cleanErrorText(e.what()));
  } catch (...) {
    return WorkerError::platform("unknown failure");
  }
}

}  // namespace orvex::clip
