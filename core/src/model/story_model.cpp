/*
 * Reads phases and plan slots out of JSON arrays with lenient field reads, sorts role names into
 * five groups, finds the first phase that plays one of a list of roles, and reads a phase's
 * recommended clip text and score. Phases and slots are read once into records. The recommended
 * object is kept raw in each Phase and read again each time clip_text or recommended_score needs
 * it.
 */
#include "model/story_model.h"

#include <algorithm>
#include <utility>

#include "base/white_space.h"
#include "json/fields.h"
#include "text/unicode.h"

namespace orvex::model::story {
namespace {

// Reads `phase.recommended` afresh on each call, so clip_text and recommended_score each read it
// on their own; a missing or ill-typed value leaves `out` default.
Recommended read_recommended(const Phase& phase) {
  Recommended out;
  json::read_lenient<Recommended>(kRecommendedFields, phase.recommended, out);
  return out;
}

// Known roles that are not Reason; everything else, known or not, is Reason.
constexpr std::pair<std::string_view, RoleGroup> kRoleGroups[] = {
    {"hook", RoleGroup::Hook},
    {"claim", RoleGroup::Hook},
    {"strong_claim", RoleGroup::Hook},
    {"question", RoleGroup::Hook},
    {"surprise", RoleGroup::Hook},
    {"curiosity", RoleGroup::Hook},
    {"tension", RoleGroup::Hook},
    {"outcome", RoleGroup::Hook},
    {"setup", RoleGroup::Context},
    {"context", RoleGroup::Context},
    {"problem", RoleGroup::Context},
    {"definition", RoleGroup::Context},
    {"evidence", RoleGroup::Evidence},
    {"example", RoleGroup::Evidence},
    {"demonstration", RoleGroup::Evidence},
    {"conclusion", RoleGroup::Conclusion},
    {"takeaway", RoleGroup::Conclusion},
    {"punchline", RoleGroup::Conclusion},
    {"lesson", RoleGroup::Conclusion},
    {"recommendation", RoleGroup::Conclusion},
    {"cta", RoleGroup::Conclusion},
    {"resolution", RoleGroup::Conclusion},
};

bool in_list(std::string_view name, RoleList roles) {
  return std::find(roles.begin(), roles.end(), name) != roles.end();
}

}  // namespace

// Linear scan of the table, with exact case-sensitive comparison: "Hook" is not "hook" and falls
// to Reason, as do names such as "answer" that appear in other role lists but not in the table.
RoleGroup role_group(std::string_view role) {
  for (const auto& [name, group] : kRoleGroups) {
    if (name == role) return group;
  }
  return RoleGroup::Reason;
}

// Reason breaks out of the switch to the shared final return, which any value outside the named
// cases also reaches.
std::string_view role_group_name(RoleGroup group) {
  switch (group) {
    case RoleGroup::Hook:
      return "hook";
    case RoleGroup::Context:
      return "context";
    case RoleGroup::Evidence:
      return "evidence";
    case RoleGroup::Conclusion:
      return "conclusion";
    case RoleGroup::Reason:
      break;
  }
  return "reason";
}

std::vector<Phase> read_phases(const json::Raw& phases) {
  std::vector<Phase> out;
  phases.for_each_element([&](const json::Raw& element) {
    // The record is added before it is read, so every element gives one, even a number or a
    // string, which stays a default Phase; indices therefore match array positions.
    json::read_lenient<Phase>(kPhaseFields, element, out.emplace_back());
  });
  return out;
}

std::vector<PlanSlot> read_plan_slots(const json::Raw& slots) {
  std::vector<PlanSlot> out;
  slots.for_each_element([&](const json::Raw& element) {
    json::read_lenient<PlanSlot>(kPlanSlotFields, element, out.emplace_back());
  });
  return out;
}

const Phase* find_phase_by_role(std::span<const Phase> phases, RoleList roles) {
  for (const Phase& phase : phases) {
    // An absent text is "", and "" is in no list.
    if (in_list(phase.role.value_or(""), roles) || in_list(phase.phase_id.value_or(""), roles)) {
      return &phase;
    }
  }
  return nullptr;
}

std::string_view clip_text(const Phase& phase) {
  Clip clip;
  json::read_lenient<Clip>(kClipFields, read_recommended(phase).clip, clip);
  return base::trim(clip.text);
}

std::optional<double> recommended_score(const Phase& phase) {
  const json::Raw score = read_recommended(phase).score;
  // A score of another kind (a string or null) reads as absent, so it gives nullopt rather than a
  // number.
  if (!score.present()) return std::nullopt;
  return score.number();
}

}  // namespace orvex::model::story
