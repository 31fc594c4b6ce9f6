#include "model/story_model.h"

#include <algorithm>
#include <utility>

#include "json/lenient.h"
#include "text/unicode.h"

namespace orvex::ops::story {
namespace {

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

RoleGroup role_group(std::string_view role) {
  for (const auto& [name, group] : kRoleGroups) {
    if (name == role) return group;
  }
  return RoleGroup::Reason;
}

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

const json::Value* find_phase_by_role(const json::Array& phases, RoleList roles) {
  for (const json::Value& phase : phases) {
    if (!phase.is_object()) continue;  // a non-object has two empty texts, and "" is in no list
    if (in_list(json::string_member(&phase, "role"), roles) ||
        in_list(json::string_member(&phase, "phaseId"), roles)) {
      return &phase;
    }
  }
  return nullptr;
}

std::string_view clip_text(const json::Value& phase) {
  if (!phase.is_object()) return {};
  const json::Value* text = phase.at_pointer("/recommended/clip/text");
  if (text == nullptr || !text->is_string()) return {};
  return text::trim(text->as_string());
}

}  // namespace orvex::ops::story
