// The story vocabulary shared by the story operations: phases and plan slots
// as they read them, role groups, the fixed role lists, finding the first phase
// that plays a role, and a phase's clip text.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "json/raw.h"
#include "model/request_shapes.h"

namespace orvex::model::story {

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

// Returns one record per element of `phases` (Phase, read by kPhaseFields),
// in order; none when it is not an array. Never fails.
std::vector<Phase> read_phases(const json::Raw& phases);

// Returns one record per element of `slots` (PlanSlot, read by
// kPlanSlotFields), in order; none when it is not an array. Never fails.
std::vector<PlanSlot> read_plan_slots(const json::Raw& slots);

// Returns the first phase, in array order, whose `role` or `phaseId` string equals
// any name of `roles`; nullptr when none does.
const Phase* find_phase_by_role(std::span<const Phase> phases, RoleList roles);

// Returns the phase's "/recommended/clip/text" string trimmed of White_Space; "" when it is
// missing or not a string. The view points into the request (or its document).
std::string_view clip_text(const Phase& phase);
// Returns the number at "/recommended/score"; nullopt when it is missing or not a number.
std::optional<double> recommended_score(const Phase& phase);

}  // namespace orvex::model::story
