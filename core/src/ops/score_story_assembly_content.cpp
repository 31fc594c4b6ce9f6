// The content score of an assembled story: a role-weighted mean of phase scores,
// with a weak-context penalty and shape bonuses, or plan-slot weights and coverage.
#include "ops/score_story_assembly_content.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/fields.h"
#include "model/id_table.h"
#include "model/request_shapes.h"
#include "model/story_model.h"
#include "text/numbers.h"

namespace orvex::ops {
namespace {

using model::story::RoleGroup;

// Keeps the divisor of each weighted mean above zero; with no phases the mean is 0 / 0.01 = 0.
constexpr double kWeightFloor = 0.01;
constexpr double kContextTargetRatio = 0.72;
constexpr double kContextPenaltyFactor = 0.35;
constexpr double kStoryShapeBonus = 0.04;
constexpr double kEvidenceBonus = 0.03;
constexpr double kRequiredCoverageBonus = 0.06;
constexpr double kOptionalCoverageBonus = 0.02;
constexpr double kRequiredSlotFactor = 1.15;
constexpr double kOtherSlotFactor = 0.9;

// Searched in order with the first match winning; the values agree with group_weight for hook and
// conclusion (1.25), context (0.65) and evidence and reason (1.2).
constexpr std::pair<std::string_view, double> kRoleWeights[] = {
    {"answer", 1.3},       {"question", 1.3},      {"punchline", 1.3},
    {"strong_claim", 1.3}, {"hook", 1.25},         {"steps", 1.25},
    {"conflict", 1.25},    {"takeaway", 1.25},     {"conclusion", 1.25},
    {"resolution", 1.25},  {"claim", 1.2},         {"reason", 1.2},
    {"lesson", 1.2},       {"tension", 1.2},       {"evidence", 1.2},
    {"curiosity", 1.2},    {"turning_point", 1.2}, {"recommendation", 1.2},
    {"cta", 1.15},         {"outcome", 1.15},      {"surprise", 1.15},
    {"comparison", 1.15},  {"explanation", 1.15},  {"example", 1.1},
    {"problem", 1.1},      {"demonstration", 1.1}, {"counterargument", 0.9},
    {"setup", 0.7},        {"context", 0.65},
};

// Evidence and Reason fall out of the switch to 1.2, and the same 1.2 is returned for any other
// value.
double group_weight(RoleGroup group) {
  switch (group) {
    case RoleGroup::Hook:
    case RoleGroup::Conclusion:
      return 1.25;
    case RoleGroup::Context:
      return 0.65;
    case RoleGroup::Evidence:
    case RoleGroup::Reason:
      break;
  }
  return 1.2;
}

// Returns the weight of a role name; 1.0 for an unknown name or none.
double role_weight(std::optional<std::string_view> role) {
  if (!role) return 1.0;
  for (const auto& [name, weight] : kRoleWeights) {
    if (name == *role) return weight;
  }
  return 1.0;
}

double clamped(double score) {
  return std::max(score, 0.0);
}

using model::story::Phase;
using model::story::PlanSlot;

// Example with a Hook phase at 0.8 and a Context phase at 0.2: mean = (1.25 × 0.8 + 0.65 × 0.2) /
// 1.9 ≈ 0.5947, before the penalty and the bonuses.
double score_without_plan(std::span<const Phase> phases, bool has_context_hint) {
  std::vector<RoleGroup> groups;
  double weighted = 0.0;
  double weights = 0.0;
  for (const Phase& phase : phases) {
    // This regime reads `phaseId` as the role; `role` plays no part.
    const RoleGroup group = model::story::role_group(phase.phase_id.value_or("reason"));
    const double w = group_weight(group);
    weighted += w * clamped(phase.score);
    weights += w;
    groups.push_back(group);
  }
  // Scores are clamped at 0 in this mean, but the context check below uses the raw scores.
  double mean = weighted / std::max(weights, kWeightFloor);

  // A context phase far weaker than the rest drags the story down unless the
  // caller says the context is needed.
  const auto has_group = [&](RoleGroup g) {
    return std::find(groups.begin(), groups.end(), g) != groups.end();
  };
  double other_sum = 0.0;
  size_t other_count = 0;
  const Phase* first_context = nullptr;
  // Only the first context phase is judged; every non-context phase adds to the average it is
  // compared with.
  for (size_t i = 0; i < phases.size(); ++i) {
    if (groups[i] == RoleGroup::Context) {
      if (first_context == nullptr) first_context = &phases[i];
    } else {
      other_sum += phases[i].score;
      ++other_count;
    }
  }
  if (first_context != nullptr && other_count > 0 && !has_context_hint) {
    // Continuing the example: target = 0.8 × 0.72 = 0.576; 0.2 is below it, so the mean falls by
    // (0.576 − 0.2) × 0.35 ≈ 0.1316, to about 0.4631.
    const double target = other_sum / static_cast<double>(other_count) * kContextTargetRatio;
    const double context_score = first_context->score;
    if (context_score < target) mean += (target - context_score) * -kContextPenaltyFactor;
  }
  // Both bonuses are added with no upper clamp, so a strong story can score above 1.
  if (has_group(RoleGroup::Hook) && has_group(RoleGroup::Reason) &&
      has_group(RoleGroup::Conclusion)) {
    mean += kStoryShapeBonus;
  }
  if (has_group(RoleGroup::Evidence)) mean += kEvidenceBonus;
  return mean;
}

// Weights each phase by its role and by whether its slot is required, then adds bonuses for the
// share of required and optional slots the phases cover.
double score_with_plan(std::span<const Phase> phases, std::span<const PlanSlot> slots) {
  // Slot ids and phase keys are numbered in one table: each text is hashed once.
  model::IdTable ids;
  ids.reserve(slots.size() + phases.size());
  // A later slot with the same id replaces an earlier one.
  model::IdMap<const PlanSlot*> slot_of(nullptr);
  std::vector<std::optional<model::IdNum>> slot_nums(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    // A slot without an id is never found by a phase and never counts as covered, but it is still
    // counted in the coverage totals below.
    if (!slots[i].slot_id) continue;
    slot_nums[i] = ids.intern(*slots[i].slot_id);
    slot_of[*slot_nums[i]] = &slots[i];
  }

  double total = 0.0;
  double weights = 0.0;
  model::IdBits keys;
  for (const Phase& phase : phases) {
    const PlanSlot* slot = nullptr;
    if (phase.slot_id) {
      // find does not intern; an id that the table knows only from an earlier phase's key maps to
      // no slot, since slot_of defaults to nullptr.
      if (const std::optional<model::IdNum> id = ids.find(*phase.slot_id)) slot = slot_of.get(*id);
    }
    // The role comes from the phase's own role, then from its slot's role, then from its phase id.
    std::optional<std::string_view> role = phase.role;
    if (!role && slot != nullptr) role = slot->role;
    if (!role) role = phase.phase_id;

    // A phase without a slot takes the 0.9 factor, as one in an optional slot does.
    const double factor =
        slot != nullptr && slot->required ? kRequiredSlotFactor : kOtherSlotFactor;
    const double w = factor * role_weight(role);
    total += w * clamped(phase.score);
    weights += w;

    // The key is the slot id, or else the phase id, so a phase with no slot id whose phase id
    // equals a slot's id still covers that slot.
    keys.insert(ids.intern(phase.slot_id.value_or(phase.phase_id.value_or(""))));
  }
  double mean = total / std::max(weights, kWeightFloor);

  size_t required_count = 0, required_covered = 0, optional_count = 0, optional_covered = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    const PlanSlot& slot = slots[i];
    const bool covered = slot_nums[i] && keys.contains(*slot_nums[i]);
    if (slot.required) {
      ++required_count;
      required_covered += covered ? 1 : 0;
    } else {
      ++optional_count;
      optional_covered += covered ? 1 : 0;
    }
  }
  // Example: two required slots with one covered add 1/2 × 0.06 = 0.03.
  if (required_count > 0) {
    mean += static_cast<double>(required_covered) / static_cast<double>(required_count) *
            kRequiredCoverageBonus;
  }
  if (optional_count > 0) {
    mean += static_cast<double>(optional_covered) / static_cast<double>(optional_count) *
            kOptionalCoverageBonus;
  }
  return mean;
}

}  // namespace

Outcome score_story_assembly_content(const ScoreStoryAssemblyContentRequest& request) {
  double score = 0.0;
  // Absent or empty phases score 0 without the plan being read.
  if (request.phases.present() && !request.phases.empty_container()) {
    const std::vector<Phase> phases = model::story::read_phases(request.phases);
    model::story::StoryPlan plan;
    json::read_lenient<model::story::StoryPlan>(model::story::kStoryPlanFields, request.plan, plan);
    // A plan whose slots are absent or empty falls back to the role-group regime, the only one
    // that uses has_context_hint.
    if (plan.slots.present() && !plan.slots.empty_container()) {
      score = score_with_plan(phases, model::story::read_plan_slots(plan.slots));
    } else {
      score = score_without_plan(phases, request.has_context_hint);
    }
    score = text::round_to(score, 4);
  }
  json::Object result;
  result.set("score", score);
  return result;
}

}  // namespace orvex::ops
