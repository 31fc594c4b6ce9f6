// evaluate_story_integrity: checks an assembled story (slots, roles, order, support)
// and gives a verdict and score adjustment.
#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/lenient.h"
#include "model/pair_score.h"
#include "model/story_model.h"
#include "ops/story_integrity.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::ops {
namespace {

using story::clip_text;
using story::find_phase_by_role;

constexpr double kThemeCoverageMin = 0.6;
constexpr uint64_t kAnchoredPhaseFloor = 2;
constexpr double kStrongOpeningScore = 0.55;
constexpr size_t kOpeningTextMin = 12;
constexpr size_t kTakeawayTextMin = 8;
constexpr size_t kStepsTextMin = 12;
constexpr double kSupportThreshold = 0.24;
constexpr double kSupportThresholdIdeograph = 0.18;
constexpr double kCleanPassDelta = 0.05;
constexpr double kFailedCheckDelta = -0.04;
constexpr double kBlockingCheckDelta = -0.06;

constexpr std::array<std::string_view, 8> kAttentionOpenRoles{
    "hook", "outcome", "tension", "problem", "question", "surprise", "curiosity", "strong_claim"};

struct Check {
  std::string_view id;
  bool ok;
  std::string detail;
};

// The check names the plan asks for, or the default pair when it asks nothing readable.
class RequestedChecks {
 public:
  explicit RequestedChecks(const json::Value* plan) {
    const json::Value* names = plan != nullptr ? plan->get("integrityChecks") : nullptr;
    if (names == nullptr || !names->is_array()) {
      names_ = {"has_attention_open", "has_takeaway"};
      return;
    }
    for (const json::Value& name : names->as_array()) {
      if (name.is_string()) names_.push_back(name.as_string());
    }
  }
  bool contains(std::string_view id) const {
    return std::find(names_.begin(), names_.end(), id) != names_.end();
  }

 private:
  std::vector<std::string_view> names_;
};

std::string percent_text(double fraction) {
  return std::to_string(text::saturate_i64(text::round_half_away(fraction * 100.0)));
}

Check required_slots_filled(const json::Array& phases, const json::Array& slots) {
  std::set<std::string_view> filled;
  for (const json::Value& phase : phases) {
    const json::Value* slot_id = phase.get("slotId");
    if (slot_id != nullptr && slot_id->is_string()) filled.insert(slot_id->as_string());
  }
  // Counted, not read off the text: an empty slot id is missing too.
  size_t missing_count = 0;
  std::string missing;
  for (const json::Value& slot : slots) {
    if (!slot.is_object() || !json::is_true_member(&slot, "required")) continue;
    const json::Value* slot_id = slot.get("slotId");
    if (slot_id == nullptr || !slot_id->is_string()) continue;
    if (filled.contains(slot_id->as_string())) continue;
    if (missing_count++ > 0) missing += ", ";
    missing += slot_id->as_string();
  }
  if (missing_count == 0) return {"required_slots_filled", true, "all required slots filled"};
  return {"required_slots_filled", false, "missing required slots: " + missing};
}

// Only a non-negative JSON integer counts; fractions, exponents and negatives read as 0.
uint64_t anchored_phase_count(const json::Value& theme) {
  const json::Value* count = theme.get("anchoredPhaseCount");
  if (count == nullptr || !count->is_integer()) return 0;
  if (count->kind() == json::Value::Kind::UInt) return count->as_u64();
  return count->as_i64() > 0 ? static_cast<uint64_t>(count->as_i64()) : 0;
}

Check theme_grounded(const json::Value& theme, size_t phase_count) {
  const json::Value* coverage_member = theme.get("coverage");
  const double coverage = coverage_member != nullptr ? coverage_member->number() : 0.0;
  const uint64_t anchored = anchored_phase_count(theme);
  const uint64_t needed = std::min<uint64_t>(phase_count, kAnchoredPhaseFloor);
  const bool ok = coverage >= kThemeCoverageMin && anchored >= needed;
  return {"theme_grounded", ok,
          "theme coverage " + percent_text(coverage) + "%; anchored phases " +
              std::to_string(anchored) + "/" + std::to_string(phase_count)};
}

Check has_attention_open(const json::Array& phases) {
  bool ok = false;
  if (!phases.empty()) {
    const json::Value& first = phases.front();
    const std::string_view role = json::string_member(&first, "role");
    const json::Value* score = first.is_object() ? first.at_pointer("/recommended/score") : nullptr;
    ok = std::find(kAttentionOpenRoles.begin(), kAttentionOpenRoles.end(), role) !=
             kAttentionOpenRoles.end() ||
         (score != nullptr && score->is_number() && score->number() >= kStrongOpeningScore) ||
         text::char_count(clip_text(first)) >= kOpeningTextMin;
  }
  return {"has_attention_open", ok, ok ? "opening slot present" : "missing attention open"};
}

bool plan_expects_evidence(const json::Array& slots) {
  for (const json::Value& slot : slots) {
    if (!slot.is_object()) continue;
    const std::string_view role = json::string_member(&slot, "role");
    if (role == "example" || role == "evidence") return true;
    for (const json::Value& alt : json::array_member(&slot, "rolesAlt")) {
      if (alt.is_string() && alt.as_string() == "evidence") return true;
    }
  }
  return false;
}

Check claim_has_support(const json::Array& phases, const json::Array& slots) {
  const json::Value* claim = find_phase_by_role(phases, story::kClaimRoles);
  const json::Value* support = find_phase_by_role(phases, story::kSupportRoles);
  if (support == nullptr) {
    const bool required = plan_expects_evidence(slots);
    return {"claim_has_support", !required,
            required ? "evidence slot empty" : "no evidence required"};
  }
  if (claim == nullptr) return {"claim_has_support", false, "evidence without claim/reason"};
  const std::string_view claim_text = clip_text(*claim);
  const std::string_view support_text = clip_text(*support);
  const double score = pair_score(claim_text, support_text);
  const double threshold =
      text::contains_cjk_ideograph(claim_text) || text::contains_cjk_ideograph(support_text)
          ? kSupportThresholdIdeograph
          : kSupportThreshold;
  return {"claim_has_support", score >= threshold, "pair " + percent_text(score) + "%"};
}

Check has_takeaway(const json::Array& phases) {
  const json::Value* close = find_phase_by_role(phases, story::kCloseRoles);
  if (close == nullptr) return {"has_takeaway", false, "missing takeaway/close"};
  return {"has_takeaway", text::char_count(clip_text(*close)) >= kTakeawayTextMin,
          "takeaway present"};
}

Check story_has_resolution(const json::Array& phases) {
  const bool ok = find_phase_by_role(phases, story::kConflictRoles) != nullptr &&
                  find_phase_by_role(phases, story::kResolutionRoles) != nullptr;
  return {"story_has_resolution", ok, ok ? "conflict→resolution" : "story loop incomplete"};
}

Check question_has_answer(const json::Array& phases) {
  const bool ok = find_phase_by_role(phases, story::kQuestionRoles) != nullptr &&
                  find_phase_by_role(phases, story::kAnswerRoles) != nullptr;
  return {"question_has_answer", ok, ok ? "Q→A" : "missing question or answer"};
}

Check howto_has_steps(const json::Array& phases) {
  const json::Value* steps = find_phase_by_role(phases, story::kStepsRoles);
  if (steps == nullptr) return {"howto_has_steps", false, "missing steps"};
  return {"howto_has_steps", text::char_count(clip_text(*steps)) >= kStepsTextMin, "steps present"};
}

}  // namespace

Outcome evaluate_story_integrity(const EvaluateStoryIntegrityRequest& request) {
  const json::Value phases_value =
      request.phases.present() ? request.phases.to_value() : json::Array();
  const json::Array& phases = phases_value.as_array();
  const json::Value plan_value = request.plan.to_value();
  const json::Value* plan = plan_value.is_object() ? &plan_value : nullptr;
  const json::Array& slots = json::array_member(plan, "slots");
  const RequestedChecks requested(plan);

  std::vector<Check> checks;
  checks.push_back(required_slots_filled(phases, slots));
  const json::Value theme = request.theme.to_value();
  if (theme.is_object() && json::is_true_member(&theme, "required")) {
    checks.push_back(theme_grounded(theme, phases.size()));
  }
  if (requested.contains("has_attention_open")) checks.push_back(has_attention_open(phases));
  if (requested.contains("claim_has_support")) checks.push_back(claim_has_support(phases, slots));
  if (requested.contains("has_takeaway")) checks.push_back(has_takeaway(phases));
  if (requested.contains("story_has_resolution")) checks.push_back(story_has_resolution(phases));
  if (requested.contains("question_has_answer")) checks.push_back(question_has_answer(phases));
  if (requested.contains("howto_has_steps")) checks.push_back(howto_has_steps(phases));

  int failed = 0;
  int blocking = 0;
  json::Array records;
  for (Check& check : checks) {
    json::Object record;
    // A weak opening lowers the score but never stops an export.
    if (!check.ok) {
      ++failed;
      if (check.id != "has_attention_open") {
        ++blocking;
        record.set("blocking", true);
      }
    }
    record.set("detail", std::move(check.detail));
    record.set("id", check.id);
    record.set("ok", check.ok);
    records.emplace_back(std::move(record));
  }

  const double delta =
      failed == 0 ? kCleanPassDelta
                  : text::round_to(kFailedCheckDelta * failed + kBlockingCheckDelta * blocking, 4);
  json::Object result;
  result.set("blocking", blocking > 0);
  result.set("checks", std::move(records));
  result.set("pass", failed == 0);
  result.set("scoreDelta", delta);
  return Outcome::ok(std::move(result));
}

}  // namespace orvex::ops
