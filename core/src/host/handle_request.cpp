#include "host/handle_request.h"

#include <optional>
#include <vector>

#include "host/describe.h"
#include "host/registry.h"
#include "json/parser.h"
#include "json/writer.h"
#include "text/unicode.h"

namespace orvex::host {
namespace {

constexpr std::string_view kJsonPrefix = "invalid request JSON: ";
// Pieces in which a streamed reply is written.
constexpr size_t kStreamChunk = size_t{1} << 16;

// Trees left to the process's end; held here so that leak checkers see them reachable.
json::Object* left_request = nullptr;
json::Value* left_result = nullptr;

// The request object as read: the operation and every other member in input order.
struct RawRequest {
  const Operation* op = nullptr;
  std::vector<json::Member> members;
};

// Whether the operation looks at a member of this name.
bool reads_member(const Operation& op, std::string_view key) {
  if (op.generic) return true;
  for (const FieldSpec& f : op.fields) {
    if (key == f.name || (f.alias != nullptr && key == f.alias)) return true;
  }
  return false;
}

// Reads the request value. On failure returns the message with its position.
std::optional<RawRequest> read_request_object(json::Parser& p, std::string* error) {
  auto fail = [&](std::string message, size_t consumed) {
    *error = message + json::position_suffix(p.text(), consumed);
    return std::nullopt;
  };
  auto fail_parser = [&]() { return fail(p.error().message, p.error().consumed); };

  p.skip_ws();
  if (p.peek() != '{') {
    json::Value v;
    if (!p.parse_value(v, 0)) return fail_parser();
    return fail("invalid type: " + describe_found(v) + ", expected internally tagged enum Request",
                p.pos());
  }
  p.advance();
  RawRequest req;
  bool first = true;
  while (true) {
    p.skip_ws();
    if (!p.peek()) return fail("EOF while parsing an object", p.text().size());
    if (first && *p.peek() == '}') {
      p.advance();
      break;
    }
    first = false;
    if (*p.peek() != '"') return fail("key must be a string", p.pos() + 1);
    std::string key;
    if (!p.parse_string(key)) return fail_parser();
    if (key == "op" && req.op != nullptr) return fail("duplicate field `op`", p.pos());
    p.skip_ws();
    if (!p.peek()) return fail("EOF while parsing an object", p.text().size());
    if (*p.peek() != ':') return fail("expected `:`", p.pos() + 1);
    p.advance();
    if (key == "op") {
      // The operation is chosen the moment its name is read.
      p.skip_ws();
      if (p.peek() == '"') {
        std::string name;
        if (!p.parse_string(name)) return fail_parser();
        req.op = find_operation(name);
        if (req.op == nullptr) return fail(unknown_operation_message(name), p.pos());
      } else {
        json::Value v;
        if (!p.parse_value(v, 1)) return fail_parser();
        return fail("invalid type: " + describe_found(v) + ", expected variant identifier",
                    p.pos());
      }
    } else if (req.op != nullptr && !reads_member(*req.op, key)) {
      // Known to be ignored: check its syntax, keep nothing.
      if (!p.skip_value(1)) return fail_parser();
    } else {
      json::Value v;
      if (!p.parse_value(v, 1)) return fail_parser();
      req.members.emplace_back(std::move(key), std::move(v));
    }
    p.skip_ws();
    if (!p.peek()) return fail("EOF while parsing an object", p.text().size());
    char c = *p.peek();
    if (c == '}') {
      p.advance();
      break;
    }
    if (c != ',') return fail("expected `,` or `}`", p.pos() + 1);
    p.advance();
    p.skip_ws();
    if (!p.peek()) return fail("EOF while parsing an object", p.text().size());
    if (*p.peek() == '}') return fail("trailing comma", p.pos() + 1);
  }
  if (req.op == nullptr) return fail("missing field `op`", p.pos());
  return req;
}

// Checks one typed field's value; returns the error message, or "" when it fits.
std::string check_field(const FieldSpec& spec, const json::Value& v) {
  auto type_error = [](const json::Value& found, const char* expected) {
    return "invalid type: " + describe_found(found) + ", expected " + expected;
  };
  switch (spec.kind) {
    case FieldKind::Any:
      return "";
    case FieldKind::String:
      return v.is_string() ? "" : type_error(v, "a string");
    case FieldKind::NullableString:
      return v.is_null() || v.is_string() ? "" : type_error(v, "a string");
    case FieldKind::NullableIdList:
      if (v.is_null()) return "";
      if (!v.is_array()) return type_error(v, "a sequence");
      for (const json::Value& e : v.as_array()) {
        if (!e.is_string()) return type_error(e, "a string");
      }
      return "";
  }
  return "";
}

// Builds the operation's request object, or returns a field error message.
std::optional<json::Object> read_fields(const Operation& op, std::vector<json::Member> members,
                                        std::string* error) {
  if (op.generic) return json::Object::from_members(std::move(members));
  std::vector<json::Member> fields;
  std::vector<bool> seen(op.fields.size(), false);
  for (json::Member& m : members) {
    for (size_t i = 0; i < op.fields.size(); ++i) {
      const FieldSpec& spec = op.fields[i];
      if (m.first != spec.name && (spec.alias == nullptr || m.first != spec.alias)) continue;
      if (seen[i]) {
        *error = std::string("duplicate field `") + spec.name + "`";
        return std::nullopt;
      }
      seen[i] = true;
      std::string problem = check_field(spec, m.second);
      if (!problem.empty()) {
        *error = std::move(problem);
        return std::nullopt;
      }
      // A nullable field given null is the same as an absent one.
      bool nullable =
          spec.kind == FieldKind::NullableString || spec.kind == FieldKind::NullableIdList;
      if (!(nullable && m.second.is_null())) fields.emplace_back(spec.name, std::move(m.second));
      break;
    }
  }
  for (size_t i = 0; i < op.fields.size(); ++i) {
    if (op.fields[i].required && !seen[i]) {
      *error = std::string("missing field `") + op.fields[i].name + "`";
      return std::nullopt;
    }
  }
  return json::Object::from_members(std::move(fields));
}

Reply envelope_failure(std::string_view message, int status) {
  Reply r;
  r.line = R"({"ok":false,"error":)";
  json::write_string(r.line, message);
  r.line += "}\n";
  r.status = status;
  return r;
}

}  // namespace

Reply request_failure(std::string_view message) {
  return envelope_failure(message, 2);
}

Reply handle_request(std::string input) {
  return handle_request(
      std::string_view(input), [&input] { std::string().swap(input); }, Teardown::kFree, nullptr);
}

Reply handle_request(std::string_view input, const std::function<void()>& release,
                     Teardown teardown, const std::function<void(std::string_view)>* stream) {
  if (!text::is_valid_utf8(input)) {
    return request_failure("stdin read failed: stream did not contain valid UTF-8");
  }
  std::string_view trimmed = text::trim(input);
  if (trimmed.empty()) return request_failure("empty stdin; expected JSON request");

  json::Parser parser(trimmed);
  std::string error;
  std::optional<RawRequest> raw = read_request_object(parser, &error);
  if (!raw) return request_failure(std::string(kJsonPrefix) + error);
  std::optional<json::Object> request = read_fields(*raw->op, std::move(raw->members), &error);
  if (!request) return request_failure(std::string(kJsonPrefix) + error);
  parser.skip_ws();
  if (parser.peek()) {
    return request_failure(std::string(kJsonPrefix) + "trailing characters" +
                           json::position_suffix(trimmed, parser.pos() + 1));
  }
  // The tree holds everything from here on; the bytes and the request go as
  // soon as they are no longer needed.
  release();

  ops::Outcome outcome = raw->op->fn(std::move(*request));
  static constexpr std::string_view kOkPrefix = R"({"ok":true,"result":)";
  const bool leave = teardown == Teardown::kLeaveToExit;
  Reply r;
  if (outcome.rejection) {
    r = envelope_failure(*outcome.rejection, 0);
  } else if (stream != nullptr) {
    // Written in pieces as it is produced: a large reply is never held whole.
    std::string buffer(kOkPrefix);
    json::write_chunked(buffer, outcome.result, kStreamChunk, [stream](std::string& text) {
      (*stream)(text);
      text.clear();
    });
    buffer += "}\n";
    (*stream)(buffer);
  } else {
    if (!leave) request.reset();  // the reply can reuse its memory
    // Sized once: a large reply is never copied while it grows.
    r.line.reserve(kOkPrefix.size() + json::written_size(outcome.result) + 2);
    r.line = kOkPrefix;
    json::write_to(r.line, outcome.result);
    r.line += "}\n";
  }
  if (leave) {
    // Freeing a large tree piece by piece costs as much as a good part of
    // reading it, and the process ends right after the reply.
    left_request = new json::Object(std::move(*request));
    left_result = new json::Value(std::move(outcome.result));
  }
  return r;
}

}  // namespace orvex::host
