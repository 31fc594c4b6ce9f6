#include "host/request_object.h"

#include "json/fields.h"

namespace orvex::host {
namespace {

class RequestReader final : public json::MemberHandler {
 public:
  RequestObject request;

  bool on_member(std::string_view key, json::MemberValue& value) override {
    if (key == "op") return read_op(value);
    std::string_view text;
    if (!value.skip(text)) return false;
    request.members.emplace_back(std::string(key), text);
    return true;
  }

  bool on_end(json::ReadPoint& end) override {
    return request.op != nullptr || end.refuse("missing field `op`");
  }

  bool on_other(const json::Value& value, json::ReadPoint& end) override {
    return end.refuse("invalid type: " + json::describe_found(value) +
                      ", expected internally tagged enum Request");
  }

 private:
  // The operation is chosen the moment its name is read.
  bool read_op(json::MemberValue& value) {
    if (request.op != nullptr) return value.refuse("duplicate field `op`");
    json::Value name;
    if (!value.read(name)) return false;
    if (!name.is_string()) {
      return value.refuse("invalid type: " + json::describe_found(name) +
                          ", expected variant identifier");
    }
    request.op = find_operation(name.as_string());
    return request.op != nullptr || value.refuse(unknown_operation_message(name.as_string()));
  }
};

}  // namespace

Failure syntax_failure(const json::Parser& parser, std::string_view text) {
  const json::ParseError& error = parser.error();
  return {"invalid request JSON: " + error.message + json::position_suffix(text, error.consumed)};
}

Result<RequestObject> read_request_object(json::Parser& parser, std::string_view text) {
  RequestReader reader;
  if (!parser.read_members(reader)) return syntax_failure(parser, text);
  return std::move(reader.request);
}

}  // namespace orvex::host
