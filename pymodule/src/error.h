// The one error type this module raises to Python: each error says which Python exception it
// becomes, and a single translator, registered with the module, raises it.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace orvex::vlmodel {

// Text of the ValueError raised when a closed payload is read.
inline constexpr const char* kClosedPayloadText = "payload is closed";

class Error : public std::exception {
 public:
  // Which Python exception the error becomes.
  enum class Kind {
    kValue,    // ValueError(message)
    kIndex,    // IndexError(message)
    kType,     // TypeError(message)
    kRuntime,  // RuntimeError(message): the system refused what the module needs to run
    kMemory,   // MemoryError()
    kOs,       // OSError(errno, message or strerror(errno), path), as its errno subclass
  };

  // Returns a ValueError with `message`; never fails.
  [[nodiscard]] static Error value(std::string message) {
    return Error(Kind::kValue, std::move(message));
  }
  // Returns an IndexError with `message`; never fails.
  [[nodiscard]] static Error index(std::string message) {
    return Error(Kind::kIndex, std::move(message));
  }
  // Returns a TypeError with `message`; never fails.
  [[nodiscard]] static Error type(std::string message) {
    return Error(Kind::kType, std::move(message));
  }
  // Returns a RuntimeError with `message`; never fails.
  [[nodiscard]] static Error runtime(std::string message) {
    return Error(Kind::kRuntime, std::move(message));
  }
  // Returns a MemoryError; never fails.
  [[nodiscard]] static Error memory() { return Error(Kind::kMemory, {}); }
  // Returns an OSError for the file at `path` (bytes as the file system takes them), worded
  // `message`, or as the system words `error_number` when `message` is empty; never fails.
  [[nodiscard]] static Error os(int error_number, std::string path, std::string message = {}) {
    Error error(Kind::kOs, std::move(message));
    error.error_number_ = error_number;
    error.path_ = std::move(path);
    return error;
  }

  // Returns the kind; never fails.
  Kind kind() const { return kind_; }
  // Returns the message (for kOs, empty when the system's wording is used); never fails.
  const char* what() const noexcept override { return message_.c_str(); }

  // Sets the matching Python exception as the current Python error; never fails (a failure to
  // build the exception leaves that failure set instead).
  void set_python_error() const;

 private:
  Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
  int error_number_ = 0;
  std::string path_;
};

// Registers the translator that turns an Error leaving any function of the module into its
// Python exception. Call once, while the module is created; never fails.
void register_error_translator();

}  // namespace orvex::vlmodel
