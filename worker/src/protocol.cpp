#include "protocol.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "base/white_space.h"
#include "base/write_all.h"
#include "output.h"
#include "text.h"
#include "worker_error.h"

namespace orvex::clip {
namespace {

using nlohmann::json;

constexpr const char* kEncodeFailedLine = "{\"ok\":false,\"error\":\"json encode failed\"}\n";
constexpr const char* kEmbedTextError =
    "Core ML worker is image-only. Use Node OpenCLIP ORT (MobileCLIP2) or Xenova (legacy) for "
    "text.";
constexpr const char* kStatusNote = "image=native CoreML; text=Node ORT/Xenova (no Python)";
// Requests nest a level or two; deeper documents are refused like malformed ones, which
// also keeps rendering an op value from recursing without bound.
constexpr int kMaxRequestDepth = 512;

// Ordinary requests are well below this; a longer line's buffer is released after it.
constexpr size_t kKeptLineCapacity = 1 << 20;

// Returns true when a value of `line` starts (a scalar, a key, an array or an object) with
// more than kMaxRequestDepth arrays and objects open around it. Strings are skipped whole;
// on a line that is not JSON the answer does not matter, as it is refused either way.
bool nestsTooDeep(std::string_view line) {
  int open = 0;
  bool inString = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case ']':
      case '}':
        --open;
        break;
      case ',':
      case ':':
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        break;
      default:
        if (open > kMaxRequestDepth) return true;
        if (c == '[' || c == '{') ++open;
        if (c == '"') inString = true;
        break;
    }
  }
  return false;
}

// Returns the request object, or nullopt when the line is not a JSON object.
std::optional<json> parseRequest(std::string_view line) {
  if (nestsTooDeep(line)) return std::nullopt;
  json request = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded() || !request.is_object()) return std::nullopt;
  return request;
}

std::string opText(const json& request) {
  const auto it = request.find("op");
  if (it == request.end()) return std::string();
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

bool allNumbersFinite(const Reply& value) {
  std::vector<const Reply*> pending{&value};
  while (!pending.empty()) {
    const Reply* v = pending.back();
    pending.pop_back();
    if (v->is_number_float() && !std::isfinite(v->get<double>())) return false;
    if (v->is_structured()) {
      for (const Reply& child : *v) pending.push_back(&child);
    }
  }
  return true;
}

Reply failure(const WorkerError& error) {
  return Reply{{"ok", false}, {"error", error.text()}};
}

Reply optionalText(const std::optional<std::string>& value) {
  return value ? Reply(*value) : Reply(nullptr);
}

}  // namespace

std::string replyLine(const Reply& reply) {
  if (!allNumbersFinite(reply)) return kEncodeFailedLine;
  // The library refuses text that is not UTF-8 with an exception.
  Result<std::string> line = guarded([&]() -> Result<std::string> { return reply.dump(); });
  if (!line.ok()) return kEncodeFailedLine;
  std::string text = std::move(line).value();
  text.push_back('\n');
  return text;
}

Status jsonPrint(const Reply& reply) {
  if (base::write_all(STDOUT_FILENO, replyLine(reply))) return Status();
  return WorkerError::platform(std::string("cannot write to standard output (") +
                               std::strerror(errno) + ")");
}

RequestHandler::RequestHandler(std::shared_ptr<CoreMlClipRuntime> runtime)
    : runtime_(std::move(runtime)) {
  ORVEX_DCHECK(runtime_ != nullptr);
}

RequestHandler::RequestHandler(const WorkerError& bootError)
    : bootError_(cleanErrorText(bootError.text())) {}

std::optional<RequestHandler::Outcome> RequestHandler::handle(std::string_view line) {
  const std::string_view trimmed = base::trim(line);
  if (trimmed.empty()) return std::nullopt;
  const std::optional<json> request = parseRequest(trimmed);

  if (runtime_ == nullptr) {
    if (!request) return Outcome{Reply{{"ok", false}, {"error", "bad json"}}};
    if (opText(*request) == "shutdown") return Outcome{Reply{{"ok", true}}, true};
    return Outcome{Reply{{"ok", false}, {"error", bootError_}}};
  }
  if (!request) return Outcome{failure(WorkerError(WorkerCode::kBadJson, "bad json"))};
  return handleNormal(*request);
}

RequestHandler::Outcome RequestHandler::handleNormal(const json& request) {
  const std::string op = opText(request);
  const CoreMlClipRuntime& rt = *runtime_;
  if (op == "shutdown") return Outcome{Reply{{"ok", true}}, true};
  if (op == "ping") {
    return Outcome{Reply{{"ok", true}, {"pong", true}, {"variant", rt.variant().name}}};
  }
  if (op == "status") {
    const PackMeta& meta = rt.meta();
    return Outcome{Reply{{"ok", true},
                         {"backend", "coreml-native"},
                         {"variant", rt.variant().name},
                         {"textBackend", meta.textBackend.value_or("node")},
                         {"algo", optionalText(meta.algo)},
                         {"hubId", optionalText(meta.hubId)},
                         {"dim", rt.dim()},
                         {"imageSize", rt.imageSize()},
                         {"packDir", rt.packDir()},
                         {"note", kStatusNote}}};
  }
  if (op == "embed_image") {
    const auto it = request.find("path");
    std::string_view path;
    if (it != request.end() && it->is_string()) {
      path = base::trim(it->get_ref<const std::string&>());
    }
    if (path.empty()) {
      return Outcome{failure(WorkerError(WorkerCode::kPathRequired, "path required"))};
    }
    Result<CoreMlClipRuntime::Embedding> embedded =
        guarded([&] { return runtime_->embedImage(std::string(path)); });
    if (!embedded.ok()) return Outcome{failure(embedded.error())};
    CoreMlClipRuntime::Embedding embedding = std::move(embedded).value();
    const size_t dim = embedding.vector.size();
    return Outcome{Reply{
        {"ok", true}, {"vector", std::move(embedding.vector)}, {"dim", dim}, {"ms", embedding.ms}}};
  }
  if (op == "embed_text") {
    return Outcome{Reply{{"ok", false}, {"error", kEmbedTextError}, {"textBackend", "node"}}};
  }
  return Outcome{failure(WorkerError(WorkerCode::kUnknownOp, "unknown op: " + op))};
}

ServeEnd serve(std::istream& in, RequestHandler& handler) {
  std::string line;
  while (std::getline(in, line)) {
    std::optional<RequestHandler::Outcome> outcome = handler.handle(line);
    // The line buffer keeps its capacity: after an oversized line, give the memory back
    // rather than hold it for the rest of a long run.
    if (line.capacity() > kKeptLineCapacity) std::string().swap(line);
    if (!outcome) continue;
    if (const Status written = jsonPrint(outcome->reply); !written.ok()) {
      logLine(written.error().text() + "; stopping");
      return ServeEnd::kOutputClosed;
    }
    if (outcome->stop) return ServeEnd::kShutdown;
  }
  return ServeEnd::kEndOfInput;
}

}  // namespace orvex::clip
