// How orvex-core fails: the one error type, with the texts of the failure
// envelope and the exit status of each kind, and the results that carry a
// value or an error. Every layer uses it; it knows none of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/dcheck.h"

namespace orvex {

// Exit statuses of orvex-core.
inline constexpr int kExitOk = 0;              // a reply was written (also a rejected edit plan)
inline constexpr int kExitRequestFailure = 2;  // the request could not be handled
inline constexpr int kExitReplyLost = 3;       // the reply could not be written

// Why a run ends with the failure envelope {"ok":false,"error":message()}.
class [[nodiscard]] Error {
 public:
  enum class Kind : uint8_t {
    kStdinRead,        // standard input could not be read, or is not UTF-8
    kEmptyRequest,     // nothing but white space on standard input
    kInvalidRequest,   // not JSON, no or an unknown operation, or fields that do not match
    kRequestFailed,    // a limit of the program reached, or an internal bug
    kOutOfMemory,      // the request needs more memory than the process may use
    kInvalidArgument,  // a command-line argument that is not understood
    kRejected,         // an operation refused its input (apply_edit_plan's plan)
  };

  // Returns "stdin read failed: <reason>".
  static Error stdin_read(std::string reason) { return {Kind::kStdinRead, std::move(reason)}; }
  // Returns "empty stdin; expected JSON request".
  static Error empty_request() { return {Kind::kEmptyRequest, {}}; }
  // Returns "invalid request JSON: <detail>"; a syntax error's detail ends in its position.
  static Error invalid_request(std::string detail) {
    return {Kind::kInvalidRequest, std::move(detail)};
  }
  // Returns "request failed: <detail>".
  static Error request_failed(std::string detail) {
    return {Kind::kRequestFailed, std::move(detail)};
  }
  // Returns "out of memory: the request needs more memory than orvex-core may use".
  static Error out_of_memory() { return {Kind::kOutOfMemory, {}}; }
  // Returns "invalid argument `<argument>`: <reason>", or "invalid argument: <reason>"
  // without an argument (one that is not UTF-8 is left out of the reply).
  static Error invalid_argument(std::optional<std::string_view> argument, std::string_view reason);
  // Returns `message` as it stands, with exit status 0: the operation's own refusal.
  static Error rejected(std::string message) { return {Kind::kRejected, std::move(message)}; }

  Kind kind() const { return kind_; }
  // Returns what follows the kind's fixed words (the whole text of a rejection).
  const std::string& detail() const { return detail_; }
  // Returns the failure envelope's `error` text.
  std::string message() const;
  // Returns the exit status that goes with the failure envelope.
  int exit_status() const { return kind_ == Kind::kRejected ? kExitOk : kExitRequestFailure; }

 private:
  Error(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

// A value, or the error that stood in its way.
template <typename T>
class [[nodiscard]] Result {
 public:
  // From anything the value can be made of.
  template <typename U = T>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Error> &&
           !std::is_same_v<std::remove_cvref_t<U>, Result>) Result(U&& value)
      : held_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error error) : held_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return held_.index() == 0; }
  // Returns the value; ok() must hold.
  T& value() & {
    ORVEX_DCHECK(ok());
    return *std::get_if<0>(&held_);
  }
  const T& value() const& {
    ORVEX_DCHECK(ok());
    return *std::get_if<0>(&held_);
  }
  T&& value() && {
    ORVEX_DCHECK(ok());
    return std::move(*std::get_if<0>(&held_));
  }
  // Returns the error; ok() must not hold.
  const Error& error() const& {
    ORVEX_DCHECK(!ok());
    return *std::get_if<1>(&held_);
  }
  Error&& error() && {
    ORVEX_DCHECK(!ok());
    return std::move(*std::get_if<1>(&held_));
  }

 private:
  std::variant<T, Error> held_;
};

// Success, or the error that stood in its way.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  // Returns the error; ok() must not hold.
  const Error& error() const& {
    ORVEX_DCHECK(!ok());
    return *error_;
  }
  Error&& error() && {
    ORVEX_DCHECK(!ok());
    return std::move(*error_);
  }

 private:
  std::optional<Error> error_;
};

// Reports an internal bug met where no error can be handed back: a constant
// of the program (a pattern) found wrong on first use. A checked build stops
// here, naming the caller's file and line; a release build keeps the first
// report for take_noted_bug() and the caller goes on with a safe fallback.
// (File and line come from compiler builtins: clang 14 with libstdc++ 12 has no
// std::source_location.)
void note_internal_bug(std::string_view what, const char* file = __builtin_FILE(),
                       int line = __builtin_LINE());
// Returns the first bug noted since the last call, as "request failed: <what>",
// and forgets it; nothing when none was noted.
std::optional<Error> take_noted_bug();

}  // namespace orvex
