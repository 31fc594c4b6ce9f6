// The request host's one failure path: a message for the failure envelope and
// the process exit status that goes with it.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orvex::host {

// Exit statuses of orvex-core.
inline constexpr int kExitOk = 0;              // a reply was written (also a rejected edit plan)
inline constexpr int kExitRequestFailure = 2;  // the request could not be handled
inline constexpr int kExitReplyLost = 3;       // the reply could not be written

struct Failure {
  std::string message;  // the failure envelope's `error` text
  int status = kExitRequestFailure;
};

// A value, or the failure that stood in its way.
template <typename T>
class Result {
 public:
  Result(T value) : held_(std::move(value)) {}
  Result(Failure failure) : held_(std::move(failure)) {}

  bool ok() const { return held_.index() == 0; }
  // The value; requires ok().
  T& value() { return std::get<0>(held_); }
  // The failure; requires !ok().
  Failure& failure() { return std::get<1>(held_); }

 private:
  std::variant<T, Failure> held_;
};

}  // namespace orvex::host
