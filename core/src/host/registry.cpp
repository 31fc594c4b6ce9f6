#include "host/registry.h"

#include "ops/apply_edit_plan.h"
#include "ops/essence_budget.h"
#include "ops/essence_duration.h"
#include "ops/hybrid_keep.h"
#include "ops/ping.h"
#include "ops/story_integrity.h"
#include "ops/validate_edit_plan.h"

namespace orvex::host {
namespace {

using K = FieldKind;

constexpr FieldSpec kValidateFields[] = {
    {"plan", nullptr, K::Any, true},
    {"known_span_ids", "knownSpanIds", K::NullableIdList, false},
};
constexpr FieldSpec kApplyFields[] = {
    {"project", nullptr, K::Any, true},
    {"plan", nullptr, K::Any, true},
};
constexpr FieldSpec kFinalizeFields[] = {
    {"project", nullptr, K::Any, true},
    {"plan", nullptr, K::Any, true},
    {"utterance", nullptr, K::String, true},
    {"claim_seed_ids", "claimSeedIds", K::NullableIdList, false},
};
constexpr FieldSpec kAcceptFields[] = {
    {"reviewed_plan", "reviewedPlan", K::Any, true},
    {"rule_plan", "rulePlan", K::Any, true},
    {"claim_seed_ids", "claimSeedIds", K::NullableIdList, false},
    {"retrieve_hit_ids", "retrieveHitIds", K::NullableIdList, false},
};
constexpr FieldSpec kDeltaFields[] = {
    {"rule_plan", "rulePlan", K::Any, true},
    {"delta", nullptr, K::Any, true},
    {"claim_seed_ids", "claimSeedIds", K::NullableIdList, false},
    {"project", nullptr, K::Any, false},
    {"utterance", nullptr, K::NullableString, false},
};
constexpr FieldSpec kMergeFields[] = {
    {"rule_plan", "rulePlan", K::Any, true},
    {"llm_plan", "llmPlan", K::Any, true},
    {"allowed_span_ids", "allowedSpanIds", K::NullableIdList, false},
    {"claim_seed_ids", "claimSeedIds", K::NullableIdList, false},
};
constexpr FieldSpec kEssenceFields[] = {
    {"text", nullptr, K::String, true},
};
constexpr FieldSpec kPairFields[] = {
    {"claim", nullptr, K::String, true},
    {"evidence", nullptr, K::String, true},
};
constexpr FieldSpec kMergedExportFields[] = {
    {"integrity", nullptr, K::Any, true},
};

constexpr Operation kOperations[] = {
    {"ping", false, {}, &ops::ping},
    {"version", false, {}, &ops::version},
    {"validate_edit_plan", false, kValidateFields, &ops::validate_edit_plan},
    {"apply_edit_plan", false, kApplyFields, &ops::apply_edit_plan},
    {"finalize_hybrid_plan", false, kFinalizeFields, &ops::finalize_hybrid_plan},
    {"accept_reviewed_keep", false, kAcceptFields, &ops::accept_reviewed_keep},
    {"apply_llm_delta", false, kDeltaFields, &ops::apply_llm_delta},
    {"merge_llm_review", false, kMergeFields, &ops::merge_llm_review},
    {"parse_flash_essence", false, kEssenceFields, &ops::parse_flash_essence},
    {"allocate_topic_budgets", true, {}, &ops::allocate_topic_budgets},
    {"cap_ids_prefer_list_order", true, {}, &ops::cap_ids_prefer_list_order},
    {"fill_remaining_budget_greedy", true, {}, &ops::fill_remaining_budget_greedy},
    {"evaluate_story_integrity", true, {}, &ops::evaluate_story_integrity},
    {"fold_plan_slots_for_duration", true, {}, &ops::fold_plan_slots_for_duration},
    {"score_story_assembly_content", true, {}, &ops::score_story_assembly_content},
    {"simple_pair_score", false, kPairFields, &ops::simple_pair_score},
    {"story_assembly_blocks_merged_export", false, kMergedExportFields,
     &ops::story_assembly_blocks_merged_export},
};

}  // namespace

std::span<const Operation> operations() {
  return kOperations;
}

const Operation* find_operation(std::string_view name) {
  for (const Operation& op : kOperations) {
    if (name == op.name) return &op;
  }
  return nullptr;
}

std::string unknown_operation_message(std::string_view name) {
  std::string out = "unknown variant `";
  out.append(name);
  out += "`, expected one of ";
  bool first = true;
  for (const Operation& op : kOperations) {
    if (!first) out += ", ";
    first = false;
    out += '`';
    out += op.name;
    out += '`';
  }
  return out;
}

}  // namespace orvex::host
