/*
 * Reads the top-level request object through a member callback. `op` is looked up in the registry
 * as soon as it appears, and every other member is kept under its key as the raw text of its
 * value. The end of the object checks that `op` came.
 */
#include "host/request_object.h"

#include "json/fields.h"

namespace orvex::host {
namespace {

class RequestReader final : public json::MemberHandler {
 public:
  RequestObject request;

  // Other members are skipped over by the parser and kept only as views of their text. Repeated
  // keys are all kept, for the operation's field reading to judge.
  Status on_member(std::string_view key, json::MemberValue& value) override {
    if (key == "op") return read_op(value);
    Result<std::string_view> text = value.skip_text();
    if (!text.ok()) return std::move(text).error();
    request.members.emplace_back(std::string(key), text.value());
    return {};
  }

  // Reached after the last member; an object without `op` fails here, at the end's position.
  Status on_end(json::ReadPoint& end) override {
    if (request.op == nullptr) return end.error("missing field `op`");
    return {};
  }

  // A top-level value the reader does not take member by member fails with a type message naming
  // what was found.
  Status on_other(const json::Value& value, json::ReadPoint& end) override {
    return end.error("invalid type: " + json::describe_found(value) +
                     ", expected internally tagged enum Request");
  }

 private:
  // The operation is chosen the moment its name is read.
  Status read_op(json::MemberValue& value) {
    // A second `op` fails even when it names the same operation.
    if (request.op != nullptr) return value.error("duplicate field `op`");
    Result<json::Value> name = value.read();
    if (!name.ok()) return std::move(name).error();
    if (!name.value().is_string()) {
      return value.error("invalid type: " + json::describe_found(name.value()) +
                         ", expected variant identifier");
    }
    // An unknown name fails at once, so members after it are never read.
    request.op = find_operation(name.value().as_string());
    if (request.op == nullptr)
      return value.error(unknown_operation_message(name.value().as_string()));
    return {};
  }
};

}  // namespace

Result<RequestObject> read_request_object(json::Parser& parser) {
  RequestReader reader;
  Status read = parser.read_members(reader);
  if (!read.ok()) return std::move(read).error();
  return std::move(reader.request);
}

}  // namespace orvex::host
