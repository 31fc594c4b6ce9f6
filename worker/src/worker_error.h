// The one error type of the worker: worker errors (own domain and code) and
// platform errors (file system, JSON, image decoding, inference runtime).
#pragma once

#include <stdexcept>
#include <string>

namespace orvex::clip {

inline constexpr const char* kWorkerErrorDomain = "orvex-coreml-clip";

// Codes of the worker's own errors.
enum class WorkerCode : int {
  kMissingModel = 1,
  kNoImageInput = 2,
  kMissingImageConstraint = 3,
  kNoModelOutputs = 4,
  kMissingOutput = 5,
  kBadJson = 10,
  kPathRequired = 11,
  kUnknownOp = 12,
};

class WorkerError : public std::runtime_error {
 public:
  // A worker error of the worker's own domain; text() renders domain, code and description.
  WorkerError(WorkerCode code, std::string description);
  // A platform error; text() is the description alone.
  static WorkerError platform(std::string description);

  // Returns the domain, or an empty string for a platform error.
  const std::string& domain() const { return domain_; }
  // Returns the numeric code (0 for a platform error).
  int code() const { return code_; }
  // Returns the description on its own.
  const std::string& description() const { return description_; }
  // Returns the text a reply or log line shows for this error; never fails.
  std::string text() const;

 private:
  WorkerError(std::string domain, int code, std::string description);

  std::string domain_;
  int code_;
  std::string description_;
};

}  // namespace orvex::clip
