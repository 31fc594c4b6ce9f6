#include "host/handle_request.h"

#include <utility>

#include "host/read_fields.h"
#include "host/request_object.h"
#include "json/parser.h"
#include "json/writer.h"
#include "text/unicode.h"

namespace orvex::host {
namespace {

constexpr std::string_view kOkPrefix = R"({"ok":true,"result":)";
// Pieces in which a streamed reply is written.
constexpr size_t kStreamChunk = size_t{1} << 16;

// Trees left to the process's end; held here so that leak checkers see them reachable.
json::Object* left_request = nullptr;
json::Value* left_result = nullptr;

// Writes a success reply to `stream` in pieces as it is produced: a large
// reply is never held whole.
void stream_success(const json::Value& result,
                    const std::function<void(std::string_view)>& stream) {
  // Room for a whole piece and the longest text that write_chunked adds
  // before it hands a piece over: nothing grows once the first piece is out.
  std::string buffer;
  buffer.reserve(2 * kStreamChunk);
  buffer = kOkPrefix;
  json::write_chunked(buffer, result, kStreamChunk, [&stream](std::string& text) {
    stream(text);
    text.clear();
  });
  buffer += "}\n";
  stream(buffer);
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

Reply handle_request(std::string input) {
  return handle_request(
      std::string_view(input), [&input] { std::string().swap(input); }, Teardown::kFree, nullptr);
}

Reply handle_request(std::string_view input, const std::function<void()>& release,
                     Teardown teardown, const std::function<void(std::string_view)>* stream) {
  if (!text::is_valid_utf8(input)) {
    return failure_reply({"stdin read failed: stream did not contain valid UTF-8"});
  }
  std::string_view trimmed = text::trim(input);
  if (trimmed.empty()) return failure_reply({"empty stdin; expected JSON request"});

  json::Parser parser(trimmed);
  Result<RequestObject> raw = read_request_object(parser, trimmed);
  if (!raw.ok()) return failure_reply(raw.failure());
  const Operation& op = *raw.value().op;
  Result<json::Object> request = read_fields(op, std::move(raw.value().members));
  if (!request.ok()) return failure_reply(request.failure());
  if (!parser.finish()) return failure_reply(syntax_failure(parser, trimmed));
  // The tree holds everything from here on; the bytes go as soon as they are
  // no longer needed.
  release();

  ops::Outcome outcome = op.fn(std::move(request.value()));
  const bool leave = teardown == Teardown::kLeaveToExit;
  Reply r;
  if (outcome.rejection) {
    r = failure_reply({*outcome.rejection, kExitOk});
  } else if (stream != nullptr) {
    stream_success(outcome.result, *stream);
  } else {
    if (!leave) request.value() = json::Object();  // the reply can reuse its memory
    // Sized once: a large reply is never copied while it grows.
    r.line.reserve(kOkPrefix.size() + json::written_size(outcome.result) + 2);
    r.line = kOkPrefix;
    json::write_to(r.line, outcome.result);
    r.line += "}\n";
  }
  if (leave) {
    // Freeing a large tree piece by piece costs as much as a good part of
    // reading it, and the process ends right after the reply. A caller that
    // serves more than one request (a fuzzer) frees the previous ones here.
    delete left_request;
    delete left_result;
    left_request = new json::Object(std::move(request.value()));
    left_result = new json::Value(std::move(outcome.result));
  }
  return r;
}

}  // namespace orvex::host
