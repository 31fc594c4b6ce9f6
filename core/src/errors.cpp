/*
 * Builds the failure envelope's texts from an error's kind and detail. A release build also holds
 * the first internal bug it notes, until take_noted_bug hands it over as a request failure.
 */
#include "errors.h"

namespace orvex {
namespace {

// The first internal bug noted in this run (see note_internal_bug).
std::optional<std::string> noted_bug;

}  // namespace

Error Error::invalid_argument(std::optional<std::string_view> argument, std::string_view reason) {
  // The detail holds everything after "invalid argument". With `-x` and reason R it is " `-x`: R",
  // and with no argument ": R", so message() only prepends the fixed words.
  std::string detail;
  if (argument) {
    detail += " `";
    detail += *argument;
    detail += '`';
  }
  detail += ": ";
  detail += reason;
  return {Kind::kInvalidArgument, std::move(detail)};
}

std::string Error::message() const {
  switch (kind_) {
    case Kind::kStdinRead:
      return "stdin read failed: " + detail_;
    case Kind::kEmptyRequest:
      return "empty stdin; expected JSON request";
    case Kind::kInvalidRequest:
      return "invalid request JSON: " + detail_;
    case Kind::kRequestFailed:
      return "request failed: " + detail_;
    case Kind::kOutOfMemory:
      return "out of memory: the request needs more memory than orvex-core may use";
    case Kind::kInvalidArgument:
      return "invalid argument" + detail_;
    case Kind::kRejected:
      return detail_;
  }
  return detail_;
}

void note_internal_bug(std::string_view what, const char* file, int line) {
#if defined(ORVEX_CHECKS)
  const std::string text(what);
  base::dcheck_failed(text.c_str(), file, line);
#else
  (void)file;
  (void)line;
  // While one report waits, later ones are dropped, so the reply names the first.
  if (!noted_bug) noted_bug.emplace(what);
#endif
}

std::optional<Error> take_noted_bug() {
  if (!noted_bug) return std::nullopt;
  Error error = Error::request_failed(std::move(*noted_bug));
  noted_bug.reset();
  return error;
}

}  // namespace orvex
