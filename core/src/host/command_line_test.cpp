/*
 * Drives answer_arguments as the command line would and compares what it writes. Short flags are
 * checked against long ones, every nested request shape against the per-operation references, and
 * one whole reference against a fixed text.
 */
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/registry.h"
#include "json/field_help.h"
#include "model/request_shapes.h"

namespace orvex::host {
namespace {

// Returns what orvex-core writes for `args`, with its exit status.
Reply answer(std::vector<std::string> args) {
  // The pointers borrow from `args`, which lives until this function returns, past the call that
  // reads them.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::optional<Reply> reply = answer_arguments(argv);
  EXPECT_TRUE(reply.has_value());
  // A missing reply fails the expectation above and yields an empty Reply, so the calling test
  // carries on.
  return reply.value_or(Reply{});
}

TEST(CommandLine, ShortFlagsAnswerAsTheLongOnes) {
  EXPECT_EQ(answer({"-h"}).line, answer({"--help"}).line);
  EXPECT_EQ(answer({"-h", "ping"}).line, answer({"--help", "ping"}).line);
  EXPECT_EQ(answer({"-V"}).line, answer({"--version"}).line);
  EXPECT_EQ(answer({"-V"}).status, kExitOk);
  EXPECT_EQ(answer({"-V", "x"}).line, answer({"--version", "x"}).line);
  EXPECT_EQ(answer({"-h", "nope"}).status, kExitRequestFailure);
}

// Every declared nested shape appears in the reference of some operation:
// its heading, then each of its members one level further in.
TEST(CommandLine, HelpOpShowsEveryNestedShapeWithItsMembers) {
  std::string all;
  // Joining every operation's reference lets each shape be found wherever it is used.
  for (const Operation& op : operations()) all += answer({"--help", op.name}).line;
  for (const json::Shape* shape : model::kAllShapes) {
    SCOPED_TRACE(shape->name);
    size_t at = std::string::npos;
    // A shape is headed "members of each" under a sequence member and "members of the" otherwise;
    // when both occur, the later heading in this list is the one checked.
    for (std::string_view heading : {"members of the ", "members of each "}) {
      const size_t found = all.find(std::string(heading) + std::string(shape->name) + ":\n");
      if (found != std::string::npos) at = found;
    }
    ASSERT_NE(at, std::string::npos);
    // This is the heading's column, its offset from the character after the previous line feed.
    // Nested members sit two columns further right, since append_members puts the heading at
    // indent + 4 and the members at indent + 6.
    const size_t indent = at - all.rfind('\n', at) - 1;
    // Members are looked for only from the end of the heading's line onward.
    const size_t end = all.find('\n', at);
    std::vector<std::string> seen;
    for (const json::MemberHelp& member : shape->members()) {
      // A name declared twice is listed once, as append_members does.
      if (std::find(seen.begin(), seen.end(), member.name) != seen.end()) continue;
      seen.push_back(member.name);
      EXPECT_NE(all.find("\n" + std::string(indent + 2, ' ') + member.name, end), std::string::npos)
          << member.name;
    }
  }
}

// One whole reference, nested members included.
TEST(CommandLine, HelpOpOfAnOperationWithNestedMembers) {
  // The indents step down the tree: members at 2 with details at 6, nested members at 8 with
  // details at 12, and the next level at 14 and 18. A strict top level with nested values adds the
  // paragraph on lenient inner members.
  EXPECT_EQ(answer({"--help", "story_assembly_blocks_merged_export"}).line,
            "orvex-core story_assembly_blocks_merged_export: whether an integrity report blocks "
            "a merged export\n"
            "\n"
            "Request: {\"op\":\"story_assembly_blocks_merged_export\",\"integrity\":...}\n"
            "\n"
            "Strict members: a required member that is missing, a member given twice (under\n"
            "any of its names) or a value of the wrong kind fails the request with status 2.\n"
            "Members read inside their values are lenient: a value of the wrong kind counts\n"
            "as absent, and of a member given twice the later one counts.\n"
            "Other members are ignored.\n"
            "\n"
            "Members:\n"
            "  integrity\n"
            "      any value, required, strict\n"
            "      an evaluate_story_integrity result\n"
            "      members of the integrity report:\n"
            "        blocking\n"
            "            true (any other value reads as false), optional (default: false), "
            "lenient\n"
            "            true: the report blocks the export\n"
            "        checks\n"
            "            a sequence, optional (default: absent), lenient\n"
            "            the checks that ran\n"
            "            members of each check:\n"
            "              ok\n"
            "                  true (any other value reads as false), optional (default: "
            "false), lenient\n"
            "                  true: the check passed\n"
            "              blocking\n"
            "                  true (any other value reads as false), optional (default: "
            "false), lenient\n"
            "                  true: a failure of this check blocks the export\n");
}

}  // namespace
}  // namespace orvex::host
