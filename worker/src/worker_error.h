// The one error type of the worker: worker errors (own domain and code) and platform errors
// (file system, JSON, image decoding, inference runtime), returned in a Result.
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "base/dcheck.h"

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

class [[nodiscard]] WorkerError {
 public:
  // A worker error of the worker's own domain; text() renders domain, code and description.
  WorkerError(WorkerCode code, std::string description);
  // Returns a platform error; text() is the description alone.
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

// A value of type T or the WorkerError that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(WorkerError error) : state_(std::in_place_index<1>, std::move(error)) {}

  // Returns true when the result holds a value. Never fails.
  bool ok() const { return state_.index() == 0; }
  // Returns the value; the result must hold one (checked).
  T& value() & {
    ORVEX_DCHECK(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    ORVEX_DCHECK(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    ORVEX_DCHECK(ok());
    return std::get<0>(std::move(state_));
  }
  // Returns the error; the result must hold one (checked).
  const WorkerError& error() const {
    ORVEX_DCHECK(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, WorkerError> state_;
};

// Success without a value, or the WorkerError of a failure.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(WorkerError error) : error_(std::in_place_index<1>, std::move(error)) {}

  // Returns true on success. Never fails.
  bool ok() const { return error_.index() == 0; }
  // Returns the error; the result must hold one (checked).
  const WorkerError& error() const {
    ORVEX_DCHECK(!ok());
    return std::get<1>(error_);
  }

 private:
  std::variant<std::monostate, WorkerError> error_;
};

using Status = Result<void>;

// Stops a checked build on a broken internal rule (see ORVEX_DCHECK); in a release build
// returns the platform error "internal error: <rule> does not hold (<file>:<line>)", so that
// the request fails with the worker's own error instead of the process.
WorkerError brokenRule(const char* rule, const char* file, int line);

// Returns the platform error for an exception a library threw (its what() text, made one
// line), or for any other thrown object. The one place library exceptions become errors.
WorkerError libraryFailure(const std::exception_ptr& thrown);

// Returns what `work` returns, or the platform error for an exception a library throws
// from inside it (ONNX Runtime, the JSON library, OpenCV, the file system, the allocator).
template <typename Work>
auto guarded(Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (...) {
    return libraryFailure(std::current_exception());
  }
}

}  // namespace orvex::clip

// ORVEX_CLIP_REQUIRE(condition): an internal rule; when it does not hold, a checked build
// stops and a release build returns brokenRule's error from the enclosing function.
#define ORVEX_CLIP_REQUIRE(condition)                                                   \
  do {                                                                                  \
    if (!(condition)) return ::orvex::clip::brokenRule(#condition, __FILE__, __LINE__); \
  } while (false)
