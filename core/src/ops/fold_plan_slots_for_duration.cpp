// Folding a story plan to a target length: optional slots the archetype can
// spare are dropped, and every remaining slot gets a ceiling in seconds.
#include "ops/fold_plan_slots_for_duration.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dcheck.h"
#include "json/fields.h"
#include "model/request_shapes.h"
#include "regex/pattern.h"
#include "text/numbers.h"

namespace orvex::ops {
namespace {

using model::story::Brief;
using model::story::kFoldArchetypes;
using model::story::PlanSlot;
using model::story::StoryPlan;

// The slots an archetype drops, by target length T.
struct FoldRow {
  std::vector<std::string_view> short_cut;   // T <= 45
  std::vector<std::string_view> medium_cut;  // 45 < T <= 90
};

// The row of each archetype of kFoldArchetypes, in the same order.
const std::array<FoldRow, kFoldArchetypes.size()>& fold_table() {
  static const std::array<FoldRow, kFoldArchetypes.size()> kTable{{
      {{"evidence", "reason"}, {"evidence", "reason"}},   // qa
      {{"demonstration", "problem"}, {"demonstration"}},  // howto
      {{"setup"}, {"setup"}},                             // story_arc
      {{"evidence"}, {"evidence"}},                       // case_study
      {{"evidence"}, {"evidence"}},                       // punchy_claim
      {{"counter", "evidence"}, {"counter"}},             // provocative
      {{"context", "evidence"}, {"context"}},             // causal_explanation
  }};
  return kTable;
}

std::vector<std::string_view> drop_set(std::string_view archetype, double t) {
  if (t > 90) return {};
  for (size_t k = 0; k < kFoldArchetypes.size(); ++k) {
    if (kFoldArchetypes[k] != archetype) continue;
    const FoldRow& row = fold_table()[k];
    return t <= 45 ? row.short_cut : row.medium_cut;
  }
  return {};
}

// The user asked to keep something, or spoke of evidence: evidence slots stay.
bool brief_protects_evidence(const json::Raw& brief_value) {
  static const regex::Pattern kEvidenceGuard{R"((?i)\bevidence\b|\bkeep\b)"};
  Brief brief;
  json::read_lenient<Brief>(model::story::kBriefFields, brief_value, brief);
  if (brief.must_keep_hints.present() && !brief.must_keep_hints.empty_container()) return true;
  return brief.raw && kEvidenceGuard.is_match(*brief.raw);
}

// What a kept slot's ceiling depends on, kept for every slot until the count of kept slots is
// known.
struct CeilingInputs {
  std::optional<double> max_duration_sec;
  bool required = false;
};

// The ceiling in seconds of one kept slot, from the per-slot share `per`.
double slot_ceiling(const CeilingInputs& slot, double t, double per) {
  const bool required = slot.required;
  const double floor2 = t <= 20 ? 4 : 6;
  double base = std::max(floor2, text::round_half_away((required ? 1.2 : 0.95) * per));
  if (slot.max_duration_sec) {
    const double own = *slot.max_duration_sec;
    if (t <= 45) {
      base = std::min(base, std::max(text::round_half_away(own * (t / 75)), 4.0));
    } else {
      base = std::max(base, text::round_half_away(own * std::max(t / 90, 1.0)));
    }
  }
  if (t <= 45) return std::max(floor2, std::min(base, text::round_half_away(t * 0.55)));
  double ceiling = std::min(base, text::round_half_away((required ? 0.45 : 0.4) * t));
  if (!required && t >= 120)
    ceiling = std::min(ceiling + text::round_half_away(t * 0.05), text::round_half_away(t * 0.42));
  return ceiling;
}

// Reads the members of a slot object by kPlanSlotFields into `fields` and returns
// all of them passed through, in one walk over the slot. The buffers are reused
// from slot to slot.
struct SlotReader {
  std::vector<json::Member> members;
  std::vector<json::Raw> values;
  std::vector<std::pair<std::string_view, json::Raw>> named;

  json::Object read(const json::Raw& slot, PlanSlot& fields) {
    members.clear();
    values.clear();
    slot.for_each_member([&](std::string_view key, const json::Raw& value) {
      members.emplace_back(json::Key(key), value.passed());
      values.push_back(value);
    });
    // The keys are read where the members hold them, which stay put from here on.
    named.clear();
    for (size_t i = 0; i < members.size(); ++i) named.emplace_back(members[i].first, values[i]);
    const Status read = json::read_fields<PlanSlot>(model::story::kPlanSlotFields, named, fields);
    ORVEX_DCHECK(read.ok());
    (void)read;
    return json::Object::from_range(members.data(), members.data() + members.size());
  }
};

}  // namespace

Outcome fold_plan_slots_for_duration(const FoldPlanSlotsForDurationRequest& request) {
  // An absent plan is an empty one; a plan that is not folded is passed through as it came.
  const bool object = !request.plan.present() || request.plan.is_object();
  if (!request.target_sec || !(*request.target_sec > 0) || !object) {
    return request.plan.present() ? request.plan.passed() : json::Value(json::Object{});
  }
  const double t = *request.target_sec;
  StoryPlan plan;
  json::read_lenient<StoryPlan>(model::story::kStoryPlanFields, request.plan, plan);

  std::vector<std::string_view> drops = drop_set(plan.archetype, t);
  if (!drops.empty() && brief_protects_evidence(request.brief)) std::erase(drops, "evidence");

  // The kept slots as the reply holds them, and what each says of itself.
  json::Array kept;
  std::vector<CeilingInputs> ceiling_inputs;
  SlotReader reader;
  plan.slots.for_each_element([&](const json::Raw& slot) {
    // Other elements are kept as they are.
    if (!slot.is_object()) {
      kept.push_back(slot.passed());
      ceiling_inputs.emplace_back();
      return;
    }
    PlanSlot fields;
    json::Object members = reader.read(slot, fields);
    const bool droppable = fields.slot_id && !fields.required &&
                           std::find(drops.begin(), drops.end(), *fields.slot_id) != drops.end();
    if (droppable) return;
    kept.emplace_back(std::move(members));
    ceiling_inputs.push_back({fields.max_duration_sec, fields.required});
  });

  const double m = kept.empty() ? 1.0 : static_cast<double>(kept.size());
  const double floor1 = t <= 20 ? 4 : t <= 45 ? 6 : 8;
  const double factor = t <= 20 ? 1.05 : t <= 60 ? 1.12 : 1.2;
  const double per = std::max(floor1, text::round_half_away(t / m * factor));
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!kept[i].is_object()) continue;
    const int64_t ceiling = text::saturate_i64(slot_ceiling(ceiling_inputs[i], t, per));
    kept[i].as_object().set("maxDurationSec", json::Value::integer(ceiling));
  }

  json::Object result = json::passed_members(request.plan);
  result.set("slots", json::Value(std::move(kept)));
  result.set("targetDurationSec", json::Value(t));
  return json::Value(std::move(result));
}

}  // namespace orvex::ops
