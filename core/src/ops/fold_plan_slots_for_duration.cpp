// Folding a story plan to a target length: optional slots the archetype can
// spare are dropped, and every remaining slot gets a ceiling in seconds.
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "json/lenient.h"
#include "ops/essence_duration.h"
#include "regex/pattern.h"
#include "text/numbers.h"

namespace orvex::ops {
namespace {

struct FoldRow {
  std::string_view archetype;
  std::vector<std::string_view> short_cut;   // T <= 45
  std::vector<std::string_view> medium_cut;  // 45 < T <= 90
};

const std::array<FoldRow, 7>& fold_table() {
  static const std::array<FoldRow, 7> kTable{{
      {"qa", {"evidence", "reason"}, {"evidence", "reason"}},
      {"howto", {"demonstration", "problem"}, {"demonstration"}},
      {"story_arc", {"setup"}, {"setup"}},
      {"case_study", {"evidence"}, {"evidence"}},
      {"punchy_claim", {"evidence"}, {"evidence"}},
      {"provocative", {"counter", "evidence"}, {"counter"}},
      {"causal_explanation", {"context", "evidence"}, {"context"}},
  }};
  return kTable;
}

std::vector<std::string_view> drop_set(std::string_view archetype, double t) {
  if (t > 90) return {};
  for (const FoldRow& row : fold_table()) {
    if (row.archetype == archetype) return t <= 45 ? row.short_cut : row.medium_cut;
  }
  return {};
}

// The user asked to keep something, or spoke of evidence: evidence slots stay.
bool brief_protects_evidence(const json::Value* brief) {
  static const regex::Pattern kEvidenceGuard{R"((?i)\bevidence\b|\bkeep\b)"};
  if (brief == nullptr) return false;
  const json::Value* hints = brief->get("mustKeepHints");
  if (hints != nullptr && hints->is_array() && !hints->as_array().empty()) return true;
  const json::Value* raw = brief->get("raw");
  return raw != nullptr && raw->is_string() && kEvidenceGuard.is_match(raw->as_string());
}

// The ceiling in seconds of one kept slot, from the per-slot share `per`.
double slot_ceiling(const json::Value& slot, double t, double per) {
  const bool required = json::is_true_member(&slot, "required");
  const double floor2 = t <= 20 ? 4 : 6;
  double base = std::max(floor2, text::round_half_away((required ? 1.2 : 0.95) * per));
  if (const json::Value* m = slot.get("maxDurationSec"); m != nullptr && m->is_number()) {
    const double own = m->number();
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

}  // namespace

Outcome fold_plan_slots_for_duration(const FoldPlanSlotsForDurationRequest& request) {
  // An absent plan is an empty one; a plan that is not folded is passed through as it came.
  const bool object = !request.plan.present() || request.plan.is_object();
  if (!request.target_sec || !(*request.target_sec > 0) || !object) {
    return Outcome::ok(request.plan.present() ? request.plan.passed()
                                              : json::Value(json::Object{}));
  }
  json::Value plan = request.plan.present() ? request.plan.to_value() : json::Value(json::Object{});
  const double t = *request.target_sec;

  json::Object& plan_object = plan.as_object();
  const json::Value* archetype = plan_object.find("archetype");
  std::vector<std::string_view> drops =
      drop_set(archetype != nullptr && archetype->is_string() ? archetype->as_string() : "", t);
  if (!drops.empty()) {
    const json::Value brief = request.brief.to_value();
    if (brief_protects_evidence(brief.is_object() ? &brief : nullptr)) {
      std::erase(drops, "evidence");
    }
  }

  json::Array kept;
  if (json::Value* slots = plan_object.find("slots"); slots != nullptr && slots->is_array()) {
    for (json::Value& slot : slots->as_array()) {
      const json::Value* id = slot.get("slotId");
      bool droppable = id != nullptr && id->is_string() &&
                       !json::is_true_member(&slot, "required") &&
                       std::find(drops.begin(), drops.end(), id->as_string()) != drops.end();
      if (!droppable) kept.push_back(std::move(slot));
    }
  }

  const double m = kept.empty() ? 1.0 : static_cast<double>(kept.size());
  const double floor1 = t <= 20 ? 4 : t <= 45 ? 6 : 8;
  const double factor = t <= 20 ? 1.05 : t <= 60 ? 1.12 : 1.2;
  const double per = std::max(floor1, text::round_half_away(t / m * factor));
  for (json::Value& slot : kept) {
    if (!slot.is_object()) continue;
    int64_t ceiling = text::saturate_i64(slot_ceiling(slot, t, per));
    slot.as_object().set("maxDurationSec", json::Value::integer(ceiling));
  }

  plan_object.set("slots", json::Value(std::move(kept)));
  plan_object.set("targetDurationSec", json::Value(t));
  return Outcome::ok(std::move(plan));
}

}  // namespace orvex::ops
