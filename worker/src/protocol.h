// The JSON-lines protocol: one reply line for every non-blank request line.
#pragma once

#include <istream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "clip_runtime.h"
#include "config.h"
#include "worker_error.h"

namespace orvex::clip {

using Reply = nlohmann::ordered_json;

// Returns the compact JSON text of `reply` plus a line feed, or the fixed line
// {"ok":false,"error":"json encode failed"} when it holds a non-finite number or
// text that is not UTF-8. Never fails.
std::string replyLine(const Reply& reply);

// Writes replyLine(reply) to standard output in one write. Fails with a platform error
// naming the system's reason when standard output refuses it (its reader has gone).
Status jsonPrint(const Reply& reply);

// Answers request lines in normal mode (a loaded model) or start-up-failure mode.
class RequestHandler {
 public:
  // Normal mode over a loaded model, which the handler keeps alive.
  explicit RequestHandler(std::shared_ptr<CoreMlClipRuntime> runtime);
  // Start-up-failure mode: every request but shutdown is answered with the text of
  // `bootError`, made one line.
  explicit RequestHandler(const WorkerError& bootError);

  struct Outcome {
    Reply reply;
    bool stop = false;  // true after shutdown
  };

  // Returns the reply to one raw line (terminator removed), or nullopt for a blank
  // line. Never throws for a failed request: failures become failure replies.
  std::optional<Outcome> handle(std::string_view line);

 private:
  Outcome handleNormal(const nlohmann::json& request);

  std::shared_ptr<CoreMlClipRuntime> runtime_;
  std::string bootError_;
};

enum class ServeEnd { kShutdown, kEndOfInput, kOutputClosed };

// Reads lines from `in` and writes one reply per non-blank line until shutdown, end of
// input, or a reply that standard output refuses (logged); returns which. Never fails.
ServeEnd serve(std::istream& in, RequestHandler& handler);

}  // namespace orvex::clip
