#include "host/command_line.h"

#include <string>
#include <string_view>

#include "host/registry.h"
#include "ops/ping.h"
#include "text/unicode.h"

namespace orvex::host {
namespace {

constexpr std::string_view kName = "orvex-core";

std::string usage() {
  std::string out;
  out += "usage: orvex-core < request.json\n";
  out += "       orvex-core --help | --version\n\n";
  out += "Reads one JSON request from standard input and writes one JSON reply line to\n";
  out += "standard output. The request is an object whose \"op\" names the operation; the\n";
  out += "operation's fields stand beside it:\n\n";
  out += "  echo '{\"op\":\"ping\"}' | orvex-core\n";
  out += "  {\"ok\":true,\"result\":{\"pong\":true,\"version\":\"";
  out += ops::kVersion;
  out += "\"}}\n\n";
  out += "A failure replies {\"ok\":false,\"error\":\"...\"}.\n\nOperations:\n";
  for (const Operation& op : operations()) {
    out += "  ";
    out += op.name;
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

// `extra`: the argument follows --help or --version, which stand alone.
std::string unknown_argument_message(std::string_view arg, bool extra) {
  std::string out = "invalid argument";
  // The reply is UTF-8: an argument that is not is left out of the message.
  if (text::is_valid_utf8(arg)) {
    out += " `";
    out += arg;
    out += '`';
  }
  out += extra ? ": orvex-core takes at most one argument, --help or --version"
               : ": orvex-core reads its request from standard input and takes no arguments "
                 "but --help or --version";
  return out;
}

}  // namespace

std::optional<Reply> answer_arguments(std::span<const char* const> args) {
  if (args.empty()) return std::nullopt;
  const std::string_view first = args[0];
  if (args.size() == 1 && first == "--help") return Reply{usage(), kExitOk};
  if (args.size() == 1 && first == "--version") {
    return Reply{std::string(kName) + " " + ops::kVersion + "\n", kExitOk};
  }
  // The first argument that is not understood: the one after an option, or the first itself.
  const bool option = first == "--help" || first == "--version";
  const std::string_view wrong = option ? std::string_view(args[1]) : first;
  return failure_reply({unknown_argument_message(wrong, option)});
}

}  // namespace orvex::host
