#include "worker_error.h"

#include <utility>

namespace orvex::clip {

WorkerError::WorkerError(std::string domain, int code, std::string description)
    : std::runtime_error(description),
      domain_(std::move(domain)),
      code_(code),
      description_(std::move(description)) {}

WorkerError::WorkerError(WorkerCode code, std::string description)
    : WorkerError(kWorkerErrorDomain, static_cast<int>(code), std::move(description)) {}

WorkerError WorkerError::platform(std::string description) {
  return WorkerError(std::string(), 0, std::move(description));
}

std::string WorkerError::text() const {
  if (domain_.empty()) return description_;
  // The conventional rendering of an error object: domain, code, description.
  return "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + description_ +
         "\" UserInfo={NSLocalizedDescription=" + description_ + "}";
}

}  // namespace orvex::clip
