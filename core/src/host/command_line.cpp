#include "host/command_line.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"
#include "host/registry.h"
#include "json/field_help.h"
#include "text/unicode.h"

namespace orvex::host {
namespace {

constexpr std::string_view kName = "orvex-core";
// Lines of the operation list and of members' meanings are wrapped to this width.
constexpr size_t kWidth = 100;

// Appends `text` to a line that holds `column` characters already, wrapped at
// spaces to kWidth; later lines are indented by `indent` (by `column` when
// not given).
void append_wrapped(std::string& out, std::string_view text, size_t column,
                    size_t indent = SIZE_MAX) {
  if (indent == SIZE_MAX) indent = column;
  size_t used = column;
  bool first = true;
  while (!text.empty()) {
    const size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    if (!first && used + 1 + word.size() > kWidth) {
      out += '\n';
      out.append(indent, ' ');
      used = indent;
      first = true;
    }
    if (!first) {
      out += ' ';
      ++used;
    }
    out += word;
    used += word.size();
    first = false;
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
  }
}

std::string usage() {
  std::string out;
  out += "usage: orvex-core < request.json\n";
  out += "       orvex-core --help [OP] | --version   (or -h [OP], -V)\n\n";
  out += "Reads one JSON request from standard input and writes one JSON reply line to\n";
  out += "standard output. The request is an object whose \"op\" names the operation; the\n";
  out += "operation's fields stand beside it:\n\n";
  out += "  echo '{\"op\":\"ping\"}' | orvex-core\n";
  out += "  {\"ok\":true,\"result\":{\"pong\":true,\"version\":\"";
  out += base::kVersion;
  out += "\"}}\n\n";
  out += "A failure replies {\"ok\":false,\"error\":\"...\"}.\n\n";
  out += "Operations (`orvex-core --help OP` lists an operation's request members):\n";
  size_t width = 0;
  for (const Operation& op : operations())
    width = std::max(width, std::string_view(op.name).size());
  for (const Operation& op : operations()) {
    const std::string_view name = op.name;
    out += "  ";
    out += name;
    out.append(width + 2 - name.size(), ' ');
    append_wrapped(out, op.summary, width + 4);
    out += '\n';
  }
  out += "\nExit status:\n";
  out += "  " + std::to_string(kExitOk) +
         "  a reply was written, also when apply_edit_plan rejects its plan\n"
         "     (the error then starts with \"Invalid Edit Plan: \")\n";
  out += "  " + std::to_string(kExitRequestFailure) +
         "  the request could not be handled: it could not be read, is not valid\n"
         "     JSON, names no or an unknown operation, has missing or mistyped fields,\n"
         "     needs more memory than the process may use; or an unknown argument\n";
  out += "  " + std::to_string(kExitReplyLost) +
         "  the reply could not be written to standard output\n";
  return out;
}

// Appends the reference of `members` with their names at column `indent`: for
// each its names, what it holds, its fixed names, its meaning, and the
// members of its nested shape one level further in. A name declared twice
// (one member read two ways) is shown once.
void append_members(std::string& out, const std::vector<json::MemberHelp>& members, size_t indent) {
  const std::string at(indent, ' ');
  const std::string detail(indent + 4, ' ');
  std::vector<std::string_view> shown;
  for (const json::MemberHelp& f : members) {
    if (std::find(shown.begin(), shown.end(), f.name) != shown.end()) continue;
    shown.push_back(f.name);
    out += at + f.name;
    for (const std::string& alias : f.aliases) out += " | " + alias;
    out += "\n" + detail + f.expect;
    out += f.required ? ", required" : ", optional (default: " + f.default_text + ")";
    out += f.strict ? ", strict" : ", lenient";
    out += "\n";
    const bool sequence = f.expect == json::accepted_text(json::Expect::Array);
    if (!f.names.empty()) {
      std::string names = sequence ? "each one of:" : "one of:";
      for (size_t i = 0; i < f.names.size(); ++i) {
        names += i == 0 ? " " : ", ";
        names += f.names[i];
      }
      out += detail;
      append_wrapped(out, names, detail.size());
      out += "\n";
    }
    if (!f.about.empty()) {
      out += detail;
      append_wrapped(out, f.about, detail.size());
      out += "\n";
    }
    if (!f.members.empty()) {
      out += detail + (sequence ? "members of each " : "members of the ");
      out += f.shape_name;
      out += ":\n";
      append_members(out, f.members, indent + 6);
    }
  }
}

// The field reference of one operation, from the declarations its requests are read by.
std::string operation_help(const Operation& op) {
  std::string out = "orvex-core ";
  out += op.name;
  out += ": ";
  append_wrapped(out, op.summary, out.size(), 2);
  out += "\n\nRequest: {\"op\":\"";
  out += op.name;
  out += "\"";
  const std::vector<json::MemberHelp> fields = op.fields();
  for (const json::MemberHelp& f : fields) {
    out += ",\"" + f.name + "\":...";
  }
  out += "}\n";
  if (fields.empty()) {
    out += "\nNo members: any other member is ignored.\n";
    return out;
  }
  const bool strict = fields.front().strict;
  const bool nested = std::any_of(fields.begin(), fields.end(),
                                  [](const json::MemberHelp& f) { return !f.members.empty(); });
  out += strict
             ? "\nStrict members: a required member that is missing, a member given twice (under\n"
               "any of its names) or a value of the wrong kind fails the request with status 2.\n"
             : "\nLenient members: nothing fails the request. A value of the wrong kind counts\n"
               "as absent, and of a member given twice the later one counts.\n";
  if (strict && nested) {
    out +=
        "Members read inside their values are lenient: a value of the wrong kind counts\n"
        "as absent, and of a member given twice the later one counts.\n";
  }
  out += "Other members are ignored.\n\nMembers:\n";
  append_members(out, fields, 2);
  return out;
}

// `extra`: the argument follows --help or --version, which stand alone.
Error unknown_argument(std::string_view arg, bool extra) {
  // The reply is UTF-8: an argument that is not is left out of the message.
  return Error::invalid_argument(
      text::is_valid_utf8(arg) ? std::optional(arg) : std::nullopt,
      extra ? "orvex-core takes --help, --help OP or --version alone"
            : "orvex-core reads its request from standard input and takes no arguments "
              "but --help [OP] or --version");
}

}  // namespace

std::optional<Reply> answer_arguments(std::span<const char* const> args) {
  if (args.empty()) return std::nullopt;
  // The short forms that users of other command-line tools type.
  std::string_view first = args[0];
  if (first == "-h") first = "--help";
  if (first == "-V") first = "--version";
  if (args.size() == 1 && first == "--help") return Reply{usage(), kExitOk};
  if (args.size() == 1 && first == "--version") {
    return Reply{std::string(kName) + " " + std::string(base::kVersion) + "\n", kExitOk};
  }
  if (first == "--help") {
    const std::string_view name = args[1];
    const Operation* op = find_operation(name);
    if (op == nullptr) {
      if (!text::is_valid_utf8(name)) return failure_reply(unknown_argument(name, false));
      return failure_reply(Error::invalid_argument(std::nullopt, unknown_operation_message(name)));
    }
    if (args.size() == 2) return Reply{operation_help(*op), kExitOk};
    return failure_reply(unknown_argument(args[2], true));
  }
  // The first argument that is not understood: the one after --version, or the first itself.
  const bool extra = first == "--version";
  return failure_reply(unknown_argument(extra ? std::string_view(args[1]) : first, extra));
}

}  // namespace orvex::host
