/*
 * Table-driven tests of the story model, each building its JSON from checked text and reading it
 * through the same functions the operations use. They pin the exact, case-sensitive role grouping.
 * They show that array order decides which phase is found and that non-object elements still hold
 * a position. They show how duplicate keys and values of the wrong kind read in phases,
 * recommended clips and plan slots.
 */
#include "model/story_model.h"

#include <gtest/gtest.h>

#include "json/checked_text.h"

namespace orvex::model::story {
namespace {

using J = json::CheckedText;

TEST(StoryModel, RoleGroups) {
  // "answer" is a claim role in the lists but has no group entry, so it is Reason; "Hook" and ""
  // show the match is exact.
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
  // In the fourth case the elements 5 and "answer" still give records and `role` 7 reads as
  // absent, so the match is the phase at index 3.
  const Case cases[] = {
      {R"([{"role":"tension","phaseId":"beat1"}])", kConflictRoles, 0},
      {R"([{"phaseId":"question"}])", kQuestionRoles, 0},
      // Array order decides, not the order of names in the list.
      {R"([{"role":"claim"},{"role":"reason"}])", kClaimRoles, 0},
      {R"([5,"answer",{"role":7,"phaseId":"intro"},{"role":"answer"}])", kAnswerRoles, 3},
      // The later of two duplicates decides, and a value of another kind reads as absent.
      {R"([{"role":"answer","role":1},{"phaseId":"x","phaseId":"claim"}])", kAnswerRoles, 1},
      {R"([{"role":"Evidence"},{"phaseId":"EXAMPLE"}])", kSupportRoles, -1},
      {R"([{"role":"hook"}])", kCloseRoles, -1},
  };
  for (const Case& c : cases) {
    const J text(c.phases);
    const std::vector<Phase> phases = read_phases(text.raw());
    const Phase* found = find_phase_by_role(phases, c.roles);
    // The index is the pointer's distance from the vector's start, which works because the found
    // phase points into `phases` itself.
    const int index = found == nullptr ? -1 : static_cast<int>(found - phases.data());
    EXPECT_EQ(index, c.expected) << c.phases;
  }
}

// Each case: one phase, its clip text and its recommended score.
TEST(StoryModel, RecommendedClip) {
  struct Case {
    const char* phase;
    std::string_view text;
    std::optional<double> score;
  };
  // The first case shows U+3000 counts as White_Space for trimming; the later cases show that
  // duplicate keys keep the last value, even null, and that a later non-object `recommended` hides
  // the earlier object.
  const Case cases[] = {
      {R"({"recommended":{"clip":{"text":" \u3000 Hello world\n"},"score":0.5}})", "Hello world",
       0.5},
      {R"({"recommended":{"clip":{"text":" \t "},"score":"0.9"}})", "", std::nullopt},
      {R"({"recommended":{"clip":{"text":5},"score":2}})", "", 2.0},
      {R"({"recommended":{"clip":"text"}})", "", std::nullopt},
      {R"({"recommended":{"clip":{"text":"a"},"clip":{"text":"b"},"score":1,"score":null}})", "b",
       std::nullopt},
      {R"({"recommended":{"clip":{"text":"a"}},"recommended":[{"clip":{"text":"b"}}]})", "",
       std::nullopt},
      {R"(["recommended"])", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // The phase is wrapped in brackets because read_phases takes an array.
    const J text(std::string("[") + c.phase + "]");
    const std::vector<Phase> phases = read_phases(text.raw());
    // ASSERT ends the whole test on failure, since indexing phases[0] would be unsafe otherwise.
    ASSERT_EQ(phases.size(), 1u) << c.phase;
    EXPECT_EQ(clip_text(phases[0]), c.text) << c.phase;
    EXPECT_EQ(recommended_score(phases[0]), c.score) << c.phase;
  }
}

TEST(StoryModel, PlanSlots) {
  // Slot 1 has every field of the wrong kind, the bare string "b" still becomes a record, and slot
  // 3 repeats `slotId`.
  const J text(R"([{"slotId":"a","role":"hook","rolesAlt":["x"],"required":true},
                   {"slotId":5,"role":null,"rolesAlt":"x","required":1},"b",
                   {"required":"true","slotId":"c","slotId":"d"}])");
  const std::vector<PlanSlot> slots = read_plan_slots(text.raw());
  ASSERT_EQ(slots.size(), 4u);
  EXPECT_EQ(slots[0].slot_id, "a");
  EXPECT_EQ(slots[0].role, "hook");
  EXPECT_TRUE(slots[0].roles_alt.is_array());
  EXPECT_TRUE(slots[0].required);
  // Values of another kind read as absent; only the JSON boolean true makes a slot required.
  for (size_t i : {1, 2}) {
    EXPECT_FALSE(slots[i].slot_id) << i;
    EXPECT_FALSE(slots[i].role) << i;
    EXPECT_FALSE(slots[i].roles_alt.present()) << i;
    EXPECT_FALSE(slots[i].required) << i;
  }
  // The later duplicate "d" wins, and the string "true" does not make the slot required.
  EXPECT_EQ(slots[3].slot_id, "d");
  EXPECT_FALSE(slots[3].required);
  // An object, not an array, gives no slots at all.
  EXPECT_TRUE(read_plan_slots(J(R"({"slotId":"a"})").raw()).empty());
}

}  // namespace
}  // namespace orvex::model::story
