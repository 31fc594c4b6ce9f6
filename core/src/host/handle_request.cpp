#include "host/handle_request.h"

#include <cstdint>
#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "base/dcheck.h"
#include "base/white_space.h"
#include "host/out_of_memory.h"
#include "host/request_object.h"
#include "json/parser.h"
#include "json/raw.h"
#include "json/stream_writer.h"
#include "json/writer.h"
#include "text/unicode.h"

namespace orvex::host {
namespace {

constexpr std::string_view kOkPrefix = R"({"ok":true,"result":)";
// Pieces in which a streamed reply is written.
constexpr size_t kStreamChunk = size_t{1} << 16;

// A result left to the process's end; held here so that leak checkers see it reachable.
ops::OpResult* left_result = nullptr;

#if defined(ORVEX_CHECKS)
// Checks, when the call returns, that the request bytes read in place did not
// change meanwhile (a caller that reuses its buffer while the reply streams).
class InputUnchanged {
 public:
  explicit InputUnchanged(std::string_view input) : input_(input), hash_(hash(input)) {}
  ~InputUnchanged() { ORVEX_DCHECK(hash(input_) == hash_); }
  InputUnchanged(const InputUnchanged&) = delete;
  InputUnchanged& operator=(const InputUnchanged&) = delete;

 private:
  static uint64_t hash(std::string_view bytes) {
    uint64_t h = 14695981039346656037ULL;  // FNV-1a
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
    return h;
  }
  std::string_view input_;
  uint64_t hash_;
};
#endif

// Writes a success reply to `stream` in pieces as it is produced: a large
// reply is never held whole.
void stream_success(const ops::OpResult& result, const json::Document& document,
                    const std::function<void(std::string_view)>& stream) {
  // Room for a whole piece and the longest text that write_chunked adds
  // before it hands a piece over, and for laying out passed-through request
  // values: nothing grows once the first piece is out.
  std::string buffer;
  buffer.reserve(2 * kStreamChunk);
  json::reserve_raw_layout(document);
  buffer = kOkPrefix;
  const std::function<void(std::string&)> flush = [&stream](std::string& text) {
    stream(text);
    text.clear();
  };
  if (const auto* tree = std::get_if<json::Value>(&result)) {
    json::write_chunked(buffer, *tree, kStreamChunk, flush, &document);
  } else {
    const auto& written = std::get<std::unique_ptr<const json::Writable>>(result);
    ORVEX_DCHECK(written != nullptr);
    json::write_chunked(buffer, *written, kStreamChunk, flush, &document);
  }
  buffer += "}\n";
  stream(buffer);
}

// Reads the request and runs its operation; the outcome, or the request's failure.
ops::Outcome run_request(std::string_view trimmed, json::Document& document) {
  json::Parser parser(trimmed, document);
  Result<RequestObject> raw = read_request_object(parser);
  if (!raw.ok()) return std::move(raw).error();
  std::vector<std::pair<std::string_view, json::Raw>> members;
  members.reserve(raw.value().members.size());
  for (const auto& [key, text] : raw.value().members) members.emplace_back(key, document.raw(text));
  const Operation& op = *raw.value().op;
  // Field errors come before trailing characters: the object itself was read whole.
  if (Status end = parser.finish(); !end.ok()) {
    if (Status fields = op.check(members); !fields.ok()) return std::move(fields).error();
    return std::move(end).error();
  }
  return op.run(members);
}

}  // namespace

Reply failure_reply(const Error& error) {
  Reply r;
  r.line = R"({"ok":false,"error":)";
  json::write_string(r.line, error.message());
  r.line += "}\n";
  r.status = error.exit_status();
  return r;
}

Reply handle_request(std::string_view input) {
  return handle_request(input, Teardown::kFree, nullptr);
}

Reply handle_request(std::string_view input, Teardown teardown,
                     const std::function<void(std::string_view)>* stream) {
#if defined(ORVEX_CHECKS)
  const InputUnchanged unchanged(input);
#endif
  // The parser checks every string's UTF-8 as it reads it, and nothing else in
  // a request may be other than ASCII: a request read whole has been checked.
  // Any failure first checks the whole input, since malformed bytes anywhere
  // (after a syntax error, say) decide the reply.
  auto fail = [input](const Error& error) {
    if (!text::is_valid_utf8(input)) {
      return failure_reply(Error::stdin_read("stream did not contain valid UTF-8"));
    }
    return failure_reply(error);
  };
  const std::string_view trimmed = base::trim(input);
  if (trimmed.empty()) return fail(Error::empty_request());

  json::Document document;
  std::optional<ops::Outcome> outcome;
  // The one place where exceptions end: only the standard library throws them.
  try {
    outcome.emplace(run_request(trimmed, document));
  } catch (const std::bad_alloc&) {
    // Memory taken outside operator new (a long string, the pattern engine) ran out.
    exit_out_of_memory();
  } catch (const std::exception& e) {
    return fail(Error::request_failed(e.what()));
  }
  if (std::optional<Error> bug = take_noted_bug()) return fail(*bug);
  if (!outcome->ok()) return fail(outcome->error());
  ops::OpResult& result = outcome->value();

  Reply r;
  if (stream != nullptr) {
    stream_success(result, document, *stream);
  } else {
    std::string line;
    stream_success(result, document, [&line](std::string_view piece) { line += piece; });
    r.line = std::move(line);
  }
  if (teardown == Teardown::kLeaveToExit) {
    // Freeing a large result piece by piece costs as much as a good part of
    // building it, and the process ends right after the reply. A caller that
    // serves more than one request (a fuzzer) frees the previous one here.
    delete left_result;
    left_result = new ops::OpResult(std::move(result));
  }
  return r;
}

}  // namespace orvex::host
