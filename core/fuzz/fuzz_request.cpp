// libFuzzer target over the whole request handling of orvex-core, driven both
// the way the program runs it (host::serve: streamed reply, trees left to the
// process's end) and as the in-process handle_request.
//
// Invariants: exactly one reply line; it is JSON with a boolean `ok`; the exit
// status matches the reply (0 for success and for an edit-plan rejection,
// 2 for request failures); both ways give the same bytes and status.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/handle_request.h"
#include "host/serve.h"
#include "json/parser.h"

namespace {

[[noreturn]] void violated(const char* what, const std::string& line) {
  std::fprintf(stderr, "invariant violated: %s\nreply: %.500s\n", what, line.c_str());
  std::abort();
}

void check_reply(const std::string& line, int status) {
  if (line.empty() || line.back() != '\n') violated("reply does not end in a line feed", line);
  if (line.find('\n') != line.size() - 1) violated("more than one line", line);
  orvex::Result<orvex::json::Value> parsed =
      orvex::json::parse(std::string_view(line).substr(0, line.size() - 1));
  if (!parsed.ok() || !parsed.value().is_object()) violated("reply is not a JSON object", line);
  const orvex::json::Value* v = &parsed.value();
  const orvex::json::Value* ok = v->get("ok");
  if (ok == nullptr || !ok->is_bool()) violated("`ok` is not a boolean", line);
  if (ok->as_bool()) {
    if (status != 0) violated("success with a non-zero status", line);
    if (v->get("result") == nullptr) violated("success without result", line);
  } else {
    const orvex::json::Value* error = v->get("error");
    if (error == nullptr || !error->is_string()) violated("failure without error text", line);
    bool rejection = error->as_string().rfind("Invalid Edit Plan: ", 0) == 0;
    if (status != (rejection ? 0 : 2)) violated("failure with the wrong status", line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // As the program runs it.
  std::string streamed;
  const int status = orvex::host::serve(input, [&](std::string_view piece) {
    streamed.append(piece);
    return true;
  });
  check_reply(streamed, status);

  orvex::host::Reply reply = orvex::host::handle_request(input);
  check_reply(reply.line, reply.status);
  if (reply.line != streamed || reply.status != status) {
    violated("streamed and whole replies differ", streamed + "\n" + reply.line);
  }
  return 0;
}
