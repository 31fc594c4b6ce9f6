// evaluate_story_integrity: checks an assembled story (slots, roles, order, support)
// and gives a verdict and score adjustment.
#include "ops/evaluate_story_integrity.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dcheck.h"
#include "json/fields.h"
#include "model/id_table.h"
#include "model/pair_score.h"
#include "model/request_shapes.h"
#include "model/story_model.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::ops {
namespace {

using model::story::clip_text;
using model::story::find_phase_by_role;

// theme_grounded needs at least this coverage fraction, and at least min(phase count, 2) anchored
// phases; with one phase a single anchor is enough, and with none only coverage counts.
constexpr double kThemeCoverageMin = 0.6;
constexpr uint64_t kAnchoredPhaseFloor = 2;
constexpr double kStrongOpeningScore = 0.55;
constexpr size_t kOpeningTextMin = 12;
constexpr size_t kTakeawayTextMin = 8;
constexpr size_t kStepsTextMin = 12;
// The pair score a claim and its support must reach; the lower ideograph value applies when either
// text contains a CJK ideograph.
constexpr double kSupportThreshold = 0.24;
constexpr double kSupportThresholdIdeograph = 0.18;
// A clean pass adds 0.05; otherwise each failed check costs 0.04 and each blocking one a further
// 0.06, so 2 failures with 1 blocking give -0.08 - 0.06 = -0.14.
constexpr double kCleanPassDelta = 0.05;
constexpr double kFailedCheckDelta = -0.04;
constexpr double kBlockingCheckDelta = -0.06;

// A first phase whose role is one of these opens with attention, whatever its score or text
// length.
constexpr std::array<std::string_view, 8> kAttentionOpenRoles{
    "hook", "outcome", "tension", "problem", "question", "surprise", "curiosity", "strong_claim"};

// `id` becomes the record's "id" and decides blocking, so it must match the names compared in
// evaluate_story_integrity.
struct Check {
  std::string_view id;
  bool ok;
  std::string detail;
};

using model::story::Phase;
using model::story::PlanSlot;
using Phases = std::span<const Phase>;
using Slots = std::span<const PlanSlot>;

using model::story::StoryPlan;
using model::story::Theme;
// The optional checks, in the order a report lists them.
constexpr auto& kOptionalChecks = model::story::kOptionalCheckNames;

// Which optional checks the plan asks for, or the default pair when it asks
// nothing readable. Only known names are kept, so a long list costs no memory.
class RequestedChecks {
 public:
  // An absent list asks for the default pair; unknown names index one past the array and are
  // dropped, and repeated names simply set the same flag again.
  explicit RequestedChecks(const json::Raw& names) {
    if (!names.present()) {
      asked_[index_of("has_attention_open")] = true;
      asked_[index_of("has_takeaway")] = true;
      return;
    }
    std::string scratch;
    names.for_each_element([&](const json::Raw& name) {
      if (!name.is_string()) return;
      const size_t i = index_of(name.string(scratch));
      if (i < asked_.size()) asked_[i] = true;
    });
  }
  // Returns whether the optional check `id` (one of kOptionalChecks) is asked for.
  bool contains(std::string_view id) const {
    // Precondition: `id` must be one of kOptionalChecks, since an unknown name maps to an index
    // one past `asked_`.
    ORVEX_DCHECK(index_of(id) < asked_.size());
    return asked_[index_of(id)];
  }

 private:
  // Returns the position of `id` among the optional checks, or their count when it is none.
  static size_t index_of(std::string_view id) {
    return static_cast<size_t>(std::find(kOptionalChecks.begin(), kOptionalChecks.end(), id) -
                               kOptionalChecks.begin());
  }
  std::array<bool, kOptionalChecks.size()> asked_{};
};

// Scales to a whole percent, rounding halves away from zero: 0.245 gives 24.5, which becomes "25",
// and -0.005 gives "-1".
std::string percent_text(double fraction) {
  return std::to_string(text::saturate_i64(text::round_half_away(fraction * 100.0)));
}

// A required slot counts as filled only when some phase names its exact slot id. Required slots
// with no slot id are skipped, and a required id that appears twice in the plan is listed twice.
Check required_slots_filled(Phases phases, Slots slots) {
  // Slot ids numbered in the request id table: each is hashed once, into a flat table.
  model::IdTable ids;
  ids.reserve(phases.size());
  model::IdBits filled;
  for (const Phase& phase : phases) {
    if (phase.slot_id) filled.insert(ids.intern(*phase.slot_id));
  }
  // Counted, not read off the text: an empty slot id is missing too.
  size_t missing_count = 0;
  std::string missing;
  for (const PlanSlot& slot : slots) {
    if (!slot.required || !slot.slot_id) continue;
    // An id no phase interned is absent from the table, so `find` fails and the slot is reported
    // missing.
    if (const std::optional<model::IdNum> id = ids.find(*slot.slot_id);
        id && filled.contains(*id)) {
      continue;
    }
    if (missing_count++ > 0) missing += ", ";
    missing += *slot.slot_id;
  }
  if (missing_count == 0) return {"required_slots_filled", true, "all required slots filled"};
  return {"required_slots_filled", false, "missing required slots: " + missing};
}

// Only a non-negative JSON integer counts; fractions, exponents and negatives read as 0.
// The parser's reading decides: "-0" and integers beyond 64 bits are doubles, so 0 too.
uint64_t anchored_phase_count(const json::Raw& count) {
  if (!count.present()) return 0;
  const json::Value n = count.number_value();
  if (n.kind() == json::Value::Kind::UInt) return n.as_u64();
  return 0;  // an Int is always negative: the parser keeps non-negative integers as UInt
}

// With 5 phases, coverage 0.6 and 2 anchored phases pass; coverage 0.59 fails however many phases
// are anchored.
Check theme_grounded(const Theme& theme, size_t phase_count) {
  const uint64_t anchored = anchored_phase_count(theme.anchored_phase_count);
  const uint64_t needed = std::min<uint64_t>(phase_count, kAnchoredPhaseFloor);
  const bool ok = theme.coverage >= kThemeCoverageMin && anchored >= needed;
  return {"theme_grounded", ok,
          "theme coverage " + percent_text(theme.coverage) + "%; anchored phases " +
              std::to_string(anchored) + "/" + std::to_string(phase_count)};
}

// A phase without a recommended score never counts as strong.
bool opening_score_is_strong(const Phase& phase) {
  const std::optional<double> score = model::story::recommended_score(phase);
  return score && *score >= kStrongOpeningScore;
}

// Empty phases fail. Otherwise the first phase passes on any one of three grounds: a listed role,
// a strong score, or clip text of at least 12 characters. A missing role reads as "", which
// matches no listed role.
Check has_attention_open(Phases phases) {
  bool ok = false;
  if (!phases.empty()) {
    const Phase& first = phases.front();
    const std::string_view role = first.role.value_or("");
    ok = std::find(kAttentionOpenRoles.begin(), kAttentionOpenRoles.end(), role) !=
             kAttentionOpenRoles.end() ||
         opening_score_is_strong(first) || text::char_count(clip_text(first)) >= kOpeningTextMin;
  }
  return {"has_attention_open", ok, ok ? "opening slot present" : "missing attention open"};
}

// Either "example" or "evidence" as the main role counts, but among the alternate roles only
// "evidence" does; non-string elements are ignored.
bool plan_expects_evidence(Slots slots) {
  for (const PlanSlot& slot : slots) {
    if (slot.role == "example" || slot.role == "evidence") return true;
    bool alt = false;
    std::string scratch;
    slot.roles_alt.for_each_element([&](const json::Raw& role) {
      alt = alt || (role.is_string() && role.string(scratch) == "evidence");
    });
    if (alt) return true;
  }
  return false;
}

// The cases are taken in order. With no support phase, the check passes unless the plan expects
// evidence. Support without a claim fails. With both, the pair score is tested: 0.2 passes for
// text containing ideographs (threshold 0.18) but fails for other text (threshold 0.24).
Check claim_has_support(Phases phases, Slots slots) {
  const Phase* claim = find_phase_by_role(phases, model::story::kClaimRoles);
  const Phase* support = find_phase_by_role(phases, model::story::kSupportRoles);
  if (support == nullptr) {
    const bool required = plan_expects_evidence(slots);
    return {"claim_has_support", !required,
            required ? "evidence slot empty" : "no evidence required"};
  }
  if (claim == nullptr) return {"claim_has_support", false, "evidence without claim/reason"};
  const std::string_view claim_text = clip_text(*claim);
  const std::string_view support_text = clip_text(*support);
  const double score = model::pair_score(claim_text, support_text);
  const double threshold =
      text::contains_cjk_ideograph(claim_text) || text::contains_cjk_ideograph(support_text)
          ? kSupportThresholdIdeograph
          : kSupportThreshold;
  return {"claim_has_support", score >= threshold, "pair " + percent_text(score) + "%"};
}

// The detail says "takeaway present" even when a close phase exists but its text is under 8
// characters and the check fails.
Check has_takeaway(Phases phases) {
  const Phase* close = find_phase_by_role(phases, model::story::kCloseRoles);
  if (close == nullptr) return {"has_takeaway", false, "missing takeaway/close"};
  return {"has_takeaway", text::char_count(clip_text(*close)) >= kTakeawayTextMin,
          "takeaway present"};
}

// Both roles only need to occur somewhere among the phases; their relative order is not examined
// here.
Check story_has_resolution(Phases phases) {
  const bool ok = find_phase_by_role(phases, model::story::kConflictRoles) != nullptr &&
                  find_phase_by_role(phases, model::story::kResolutionRoles) != nullptr;
  return {"story_has_resolution", ok, ok ? "conflict→resolution" : "story loop incomplete"};
}

Check question_has_answer(Phases phases) {
  const bool ok = find_phase_by_role(phases, model::story::kQuestionRoles) != nullptr &&
                  find_phase_by_role(phases, model::story::kAnswerRoles) != nullptr;
  return {"question_has_answer", ok, ok ? "Q→A" : "missing question or answer"};
}

// As with has_takeaway, a steps phase under 12 characters fails while its detail still reads
// "steps present".
Check howto_has_steps(Phases phases) {
  const Phase* steps = find_phase_by_role(phases, model::story::kStepsRoles);
  if (steps == nullptr) return {"howto_has_steps", false, "missing steps"};
  return {"howto_has_steps", text::char_count(clip_text(*steps)) >= kStepsTextMin, "steps present"};
}

}  // namespace

Outcome evaluate_story_integrity(const EvaluateStoryIntegrityRequest& request) {
  // Slots and requested checks come from the leniently read plan, so a malformed plan yields no
  // slots and the default pair of checks.
  const std::vector<Phase> phases = model::story::read_phases(request.phases);
  StoryPlan plan;
  json::read_lenient<StoryPlan>(model::story::kStoryPlanFields, request.plan, plan);
  const std::vector<PlanSlot> slots = model::story::read_plan_slots(plan.slots);
  const RequestedChecks requested(plan.integrity_checks);

  std::vector<Check> checks;
  // required_slots_filled always runs first and theme_grounded runs only for a required theme. The
  // optional checks follow in this fixed order, whatever order the plan lists them in.
  checks.push_back(required_slots_filled(phases, slots));
  Theme theme;
  json::read_lenient<Theme>(model::story::kThemeFields, request.theme, theme);
  if (theme.required) checks.push_back(theme_grounded(theme, phases.size()));
  if (requested.contains("has_attention_open")) checks.push_back(has_attention_open(phases));
  if (requested.contains("claim_has_support")) checks.push_back(claim_has_support(phases, slots));
  if (requested.contains("has_takeaway")) checks.push_back(has_takeaway(phases));
  if (requested.contains("story_has_resolution")) checks.push_back(story_has_resolution(phases));
  if (requested.contains("question_has_answer")) checks.push_back(question_has_answer(phases));
  if (requested.contains("howto_has_steps")) checks.push_back(howto_has_steps(phases));

  int failed = 0;
  int blocking = 0;
  json::Array records;
  // `check` is a mutable reference so that `detail` can be moved into the record; `id` is a
  // string_view and stays usable after the move.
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

  // The penalty is rounded to 4 decimal places; 3 failures with 2 blocking give -0.12 - 0.12 =
  // -0.24.
  const double delta =
      failed == 0 ? kCleanPassDelta
                  : text::round_to(kFailedCheckDelta * failed + kBlockingCheckDelta * blocking, 4);
  json::Object result;
  // A failed opening check alone makes "pass" false while "blocking" stays false.
  result.set("blocking", blocking > 0);
  result.set("checks", std::move(records));
  result.set("pass", failed == 0);
  result.set("scoreDelta", delta);
  return result;
}

}  // namespace orvex::ops
