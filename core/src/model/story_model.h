// The story vocabulary shared by the story operations: role groups, the fixed
// role lists, finding the first phase that plays a role, and a phase's clip text.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "json/value.h"

namespace orvex::ops::story {

// The five broad groups every role string falls into.
enum class RoleGroup { Hook, Context, Evidence, Conclusion, Reason };

// Returns the group of a role name (exact, case-sensitive); unknown names, "" included, are Reason.
RoleGroup role_group(std::string_view role);
// Returns the group's name: "hook", "context", "evidence", "conclusion" or "reason".
std::string_view role_group_name(RoleGroup group);

using RoleList = std::span<const std::string_view>;

inline constexpr std::array<std::string_view, 4> kClaimRoleNames{"reason", "claim", "explanation",
                                                                 "answer"};
inline constexpr std::array<std::string_view, 3> kSupportRoleNames{"evidence", "example",
                                                                   "demonstration"};
inline constexpr std::array<std::string_view, 7> kCloseRoleNames{
    "conclusion", "takeaway", "punchline", "lesson", "recommendation", "cta", "resolution"};
inline constexpr std::array<std::string_view, 3> kConflictRoleNames{"conflict", "problem",
                                                                    "tension"};
inline constexpr std::array<std::string_view, 4> kResolutionRoleNames{"resolution", "outcome",
                                                                      "lesson", "takeaway"};
inline constexpr std::array<std::string_view, 1> kQuestionRoleNames{"question"};
inline constexpr std::array<std::string_view, 3> kAnswerRoleNames{"answer", "claim", "explanation"};
inline constexpr std::array<std::string_view, 2> kStepsRoleNames{"steps", "demonstration"};

inline constexpr RoleList kClaimRoles{kClaimRoleNames};
inline constexpr RoleList kSupportRoles{kSupportRoleNames};
inline constexpr RoleList kCloseRoles{kCloseRoleNames};
inline constexpr RoleList kConflictRoles{kConflictRoleNames};
inline constexpr RoleList kResolutionRoles{kResolutionRoleNames};
inline constexpr RoleList kQuestionRoles{kQuestionRoleNames};
inline constexpr RoleList kAnswerRoles{kAnswerRoleNames};
inline constexpr RoleList kStepsRoles{kStepsRoleNames};

// Returns the first phase, in array order, whose `role` or `phaseId` string equals
// any name of `roles`; nullptr when none does.
const json::Value* find_phase_by_role(const json::Array& phases, RoleList roles);

// Returns the phase's "/recommended/clip/text" string trimmed of White_Space; "" when it is
// missing or not a string. The view points into `phase`.
std::string_view clip_text(const json::Value& phase);

}  // namespace orvex::ops::story
