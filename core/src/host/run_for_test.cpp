/*
 * Lets tests run an operation through the whole request path: the tree, with `op` set, is written
 * to text, handled, and the reply line is parsed back.
 */
#include "host/run_for_test.h"

#include "host/handle_request.h"
#include "json/parser.h"
#include "json/writer.h"

namespace orvex::host {

json::Value reply_for(std::string_view op, json::Object members) {
  members.set("op", op);
  const Reply reply = handle_request(json::write(json::Value(std::move(members))));
  Result<json::Value> parsed = json::parse(reply.line);
  // A reply that does not parse yields a default Value instead of failing here.
  return parsed.ok() ? std::move(parsed).value() : json::Value();
}

json::Value result_for(std::string_view op, json::Object members) {
  json::Value reply = reply_for(op, std::move(members));
  const json::Value* result = reply.get("result");
  // The result is copied out because the reply it points into is local.
  return result != nullptr ? *result : json::Value();
}

}  // namespace orvex::host
