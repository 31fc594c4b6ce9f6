#include "host/handle_request.h"

#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "base/white_space.h"
#include "host/request_object.h"
#include "json/parser.h"
#include "json/raw.h"
#include "json/writer.h"
#include "text/unicode.h"

namespace orvex::host {
namespace {

constexpr std::string_view kOkPrefix = R"({"ok":true,"result":)";
// Pieces in which a streamed reply is written.
constexpr size_t kStreamChunk = size_t{1} << 16;

// A result left to the process's end; held here so that leak checkers see it reachable.
json::Value* left_result = nullptr;

// Writes a success reply to `stream` in pieces as it is produced: a large
// reply is never held whole.
void stream_success(const json::Value& result, const json::Document& document,
                    const std::function<void(std::string_view)>& stream) {
  // Room for a whole piece and the longest text that write_chunked adds
  // before it hands a piece over, and for laying out passed-through request
  // values: nothing grows once the first piece is out.
  std::string buffer;
  buffer.reserve(2 * kStreamChunk);
  json::reserve_raw_layout(document);
  buffer = kOkPrefix;
  json::write_chunked(
      buffer, result, kStreamChunk,
      [&stream](std::string& text) {
        stream(text);
        text.clear();
      },
      &document);
  buffer += "}\n";
  stream(buffer);
}

// Reads the request and runs its operation; the outcome, or the request's failure.
Result<ops::Outcome> run_request(std::string_view trimmed, json::Document& document) {
  json::Parser parser(trimmed, document);
  Result<RequestObject> raw = read_request_object(parser);
  if (!raw.ok()) return raw.failure();
  std::vector<std::pair<std::string_view, json::Raw>> members;
  members.reserve(raw.value().members.size());
  for (const auto& [key, text] : raw.value().members) members.emplace_back(key, document.raw(text));
  const Operation& op = *raw.value().op;
  // Field errors come before trailing characters: the object itself was read whole.
  if (Status end = parser.finish(); !end.ok()) {
    if (std::optional<Failure> field_error = op.check(members)) return std::move(*field_error);
    return Failure{end.error().message()};
  }
  return op.run(members);
}

}  // namespace

Reply failure_reply(const Failure& failure) {
  Reply r;
  r.line = R"({"ok":false,"error":)";
  json::write_string(r.line, failure.message);
  r.line += "}\n";
  r.status = failure.status;
  return r;
}

Reply handle_request(std::string_view input) {
  return handle_request(input, Teardown::kFree, nullptr);
}

Reply handle_request(std::string_view input, Teardown teardown,
                     const std::function<void(std::string_view)>* stream) {
  // The parser checks every string's UTF-8 as it reads it, and nothing else in
  // a request may be other than ASCII: a request read whole has been checked.
  // Any failure first checks the whole input, since malformed bytes anywhere
  // (after a syntax error, say) decide the reply.
  auto fail = [input](Failure failure) {
    if (!text::is_valid_utf8(input)) {
      return failure_reply({"stdin read failed: stream did not contain valid UTF-8"});
    }
    return failure_reply(failure);
  };
  const std::string_view trimmed = base::trim(input);
  if (trimmed.empty()) return fail({"empty stdin; expected JSON request"});

  json::Document document;
  Result<ops::Outcome> outcome = Failure{""};
  try {
    outcome = run_request(trimmed, document);
  } catch (const std::bad_alloc&) {
    throw;  // the out-of-memory path of the process
  } catch (const std::exception& e) {
    return fail({std::string("request failed: ") + e.what()});
  }
  if (!outcome.ok()) return fail(outcome.failure());
  ops::Outcome& done = outcome.value();

  Reply r;
  if (done.rejection) {
    r = failure_reply({*done.rejection, kExitOk});
  } else if (stream != nullptr) {
    stream_success(done.result, document, *stream);
  } else {
    std::string line;
    stream_success(done.result, document, [&line](std::string_view piece) { line += piece; });
    r.line = std::move(line);
  }
  if (teardown == Teardown::kLeaveToExit) {
    // Freeing a large result piece by piece costs as much as a good part of
    // building it, and the process ends right after the reply. A caller that
    // serves more than one request (a fuzzer) frees the previous one here.
    delete left_result;
    left_result = new json::Value(std::move(done.result));
  }
  return r;
}

}  // namespace orvex::host
