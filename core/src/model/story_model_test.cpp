#include "model/story_model.h"

#include <gtest/gtest.h>

#include "json/parser.h"

namespace orvex::ops::story {
namespace {

json::Value parse_json(std::string_view text) {
  json::ParseError error;
  std::optional<json::Value> value = json::parse(text, &error);
  EXPECT_TRUE(value.has_value()) << error.message;
  return value.value_or(json::Value());
}

TEST(StoryModel, RoleGroups) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"hook", "hook"},          {"claim", "hook"},
      {"outcome", "hook"},       {"problem", "context"},
      {"definition", "context"}, {"demonstration", "evidence"},
      {"cta", "conclusion"},     {"resolution", "conclusion"},
      {"answer", "reason"},      {"turning_point", "reason"},
      {"Hook", "reason"},        {"", "reason"},
      {"interlude", "reason"},
  };
  for (const auto& [role, group] : cases) {
    EXPECT_EQ(role_group_name(role_group(role)), group) << role;
  }
}

// Each case: phases, the role list, and the index of the phase expected (-1: none).
TEST(StoryModel, FindPhaseByRole) {
  struct Case {
    const char* phases;
    RoleList roles;
    int expected;
  };
  const Case cases[] = {
      {R"([{"role":"tension","phaseId":"beat1"}])", kConflictRoles, 0},
      {R"([{"phaseId":"question"}])", kQuestionRoles, 0},
      // Array order decides, not the order of names in the list.
      {R"([{"role":"claim"},{"role":"reason"}])", kClaimRoles, 0},
      {R"([5,"answer",{"role":7,"phaseId":"intro"},{"role":"answer"}])", kAnswerRoles, 3},
      {R"([{"role":"Evidence"},{"phaseId":"EXAMPLE"}])", kSupportRoles, -1},
      {R"([{"role":"hook"}])", kCloseRoles, -1},
  };
  for (const Case& c : cases) {
    const json::Value phases = parse_json(c.phases);
    const json::Value* found = find_phase_by_role(phases.as_array(), c.roles);
    const int index = found == nullptr ? -1 : static_cast<int>(found - phases.as_array().data());
    EXPECT_EQ(index, c.expected) << c.phases;
  }
}

TEST(StoryModel, ClipTextIsTrimmed) {
  const std::pair<const char*, std::string_view> cases[] = {
      {R"({"recommended":{"clip":{"text":" \u3000 Hello world\n"}}})", "Hello world"},
      {R"({"recommended":{"clip":{"text":" \t "}}})", ""},
      {R"({"recommended":{"clip":{"text":5}}})", ""},
      {R"({"recommended":{"clip":"text"}})", ""},
      {R"(["recommended"])", ""},
  };
  for (const auto& [phase, text] : cases) {
    EXPECT_EQ(clip_text(parse_json(phase)), text) << phase;
  }
}

}  // namespace
}  // namespace orvex::ops::story
