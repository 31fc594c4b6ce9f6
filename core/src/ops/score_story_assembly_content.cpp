// The content score of an assembled story: a role-weighted mean of phase scores,
// with a weak-context penalty and shape bonuses, or plan-slot weights and coverage.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/lenient.h"
#include "model/story_model.h"
#include "ops/story_integrity.h"
#include "text/numbers.h"

namespace orvex::ops {
namespace {

using story::RoleGroup;

constexpr double kWeightFloor = 0.01;
constexpr double kContextTargetRatio = 0.72;
constexpr double kContextPenaltyFactor = 0.35;
constexpr double kStoryShapeBonus = 0.04;
constexpr double kEvidenceBonus = 0.03;
constexpr double kRequiredCoverageBonus = 0.06;
constexpr double kOptionalCoverageBonus = 0.02;
constexpr double kRequiredSlotFactor = 1.15;
constexpr double kOtherSlotFactor = 0.9;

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

double role_weight(const std::string_view* role) {
  if (role == nullptr) return 1.0;
  for (const auto& [name, weight] : kRoleWeights) {
    if (name == *role) return weight;
  }
  return 1.0;
}

// A phase's score; 0 when absent or not a number.
double phase_score(const json::Value& phase) {
  const json::Value* score = phase.get("score");
  return score != nullptr && score->is_number() ? score->number() : 0.0;
}

double clamped(double score) {
  return std::max(score, 0.0);
}

double score_without_plan(const json::Array& phases, bool has_context_hint) {
  std::vector<RoleGroup> groups;
  double weighted = 0.0;
  double weights = 0.0;
  for (const json::Value& phase : phases) {
    const json::Value* phase_id =
        json::member_of_kind(&phase, "phaseId", json::Value::Kind::String);
    const RoleGroup group = story::role_group(
        phase_id != nullptr ? std::string_view(phase_id->as_string()) : std::string_view("reason"));
    const double w = group_weight(group);
    weighted += w * clamped(phase_score(phase));
    weights += w;
    groups.push_back(group);
  }
  double mean = weighted / std::max(weights, kWeightFloor);

  // A context phase far weaker than the rest drags the story down unless the
  // caller says the context is needed.
  const auto has_group = [&](RoleGroup g) {
    return std::find(groups.begin(), groups.end(), g) != groups.end();
  };
  double other_sum = 0.0;
  size_t other_count = 0;
  const json::Value* first_context = nullptr;
  for (size_t i = 0; i < phases.size(); ++i) {
    if (groups[i] == RoleGroup::Context) {
      if (first_context == nullptr) first_context = &phases[i];
    } else {
      other_sum += phase_score(phases[i]);
      ++other_count;
    }
  }
  if (first_context != nullptr && other_count > 0 && !has_context_hint) {
    const double target = other_sum / static_cast<double>(other_count) * kContextTargetRatio;
    const double context_score = phase_score(*first_context);
    if (context_score < target) mean += (target - context_score) * -kContextPenaltyFactor;
  }
  if (has_group(RoleGroup::Hook) && has_group(RoleGroup::Reason) &&
      has_group(RoleGroup::Conclusion)) {
    mean += kStoryShapeBonus;
  }
  if (has_group(RoleGroup::Evidence)) mean += kEvidenceBonus;
  return mean;
}

double score_with_plan(const json::Array& phases, const json::Array& slots) {
  std::map<std::string, const json::Value*, std::less<>> slot_index;
  for (const json::Value& slot : slots) {
    const json::Value* slot_id = json::member_of_kind(&slot, "slotId", json::Value::Kind::String);
    if (slot_id != nullptr) slot_index[std::string(slot_id->as_string())] = &slot;
  }

  double total = 0.0;
  double weights = 0.0;
  std::set<std::string, std::less<>> keys;
  for (const json::Value& phase : phases) {
    const json::Value* slot_id = json::member_of_kind(&phase, "slotId", json::Value::Kind::String);
    const json::Value* phase_id =
        json::member_of_kind(&phase, "phaseId", json::Value::Kind::String);
    const json::Value* slot = nullptr;
    if (slot_id != nullptr) {
      auto it = slot_index.find(slot_id->as_string());
      if (it != slot_index.end()) slot = it->second;
    }
    const json::Value* role = json::member_of_kind(&phase, "role", json::Value::Kind::String);
    if (role == nullptr && slot != nullptr)
      role = json::member_of_kind(slot, "role", json::Value::Kind::String);
    if (role == nullptr) role = phase_id;
    const std::string_view role_name = role != nullptr ? role->as_string() : std::string_view();

    const json::Value* required = slot != nullptr ? slot->get("required") : nullptr;
    const double factor =
        required != nullptr && required->is_true() ? kRequiredSlotFactor : kOtherSlotFactor;
    const double w = factor * role_weight(role != nullptr ? &role_name : nullptr);
    total += w * clamped(phase_score(phase));
    weights += w;

    keys.insert(std::string(slot_id != nullptr    ? slot_id->as_string()
                            : phase_id != nullptr ? phase_id->as_string()
                                                  : std::string_view()));
  }
  double mean = total / std::max(weights, kWeightFloor);

  size_t required_count = 0, required_covered = 0, optional_count = 0, optional_covered = 0;
  for (const json::Value& slot : slots) {
    const json::Value* required = slot.get("required");
    const json::Value* slot_id = json::member_of_kind(&slot, "slotId", json::Value::Kind::String);
    const bool covered = slot_id != nullptr && keys.contains(slot_id->as_string());
    if (required != nullptr && required->is_true()) {
      ++required_count;
      required_covered += covered ? 1 : 0;
    } else {
      ++optional_count;
      optional_covered += covered ? 1 : 0;
    }
  }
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
  const json::Value phases_value = request.phases.to_value();
  const json::Value* phases = &phases_value;
  double score = 0.0;
  if (phases->is_array() && !phases->as_array().empty()) {
    const json::Value plan = request.plan.to_value();
    const json::Value* slots = plan.get("slots");
    if (slots != nullptr && slots->is_array() && !slots->as_array().empty()) {
      score = score_with_plan(phases->as_array(), slots->as_array());
    } else {
      score = score_without_plan(phases->as_array(), request.has_context_hint);
    }
    score = text::round_to(score, 4);
  }
  json::Object result;
  result.set("score", score);
  return Outcome::ok(std::move(result));
}

}  // namespace orvex::ops
