/*
 * Builds the fixed table of operations at compile time. Each entry pairs a name and summary with
 * function pointers produced by templates: run reads the members into a request record and runs
 * the operation, check only reads them, and fields describes the declared members. Lookup is a
 * linear scan by exact name. The unknown-operation message lists every name in table order.
 */
#include "host/registry.h"

#include "json/field_help.h"
#include "json/fields.h"
#include "ops/accept_reviewed_keep.h"
#include "ops/allocate_topic_budgets.h"
#include "ops/apply_edit_plan.h"
#include "ops/apply_llm_delta.h"
#include "ops/cap_ids_prefer_list_order.h"
#include "ops/evaluate_story_integrity.h"
#include "ops/fill_remaining_budget_greedy.h"
#include "ops/finalize_hybrid_plan.h"
#include "ops/fold_plan_slots_for_duration.h"
#include "ops/merge_llm_review.h"
#include "ops/parse_flash_essence.h"
#include "ops/ping.h"
#include "ops/requests.h"
#include "ops/score_story_assembly_content.h"
#include "ops/simple_pair_score.h"
#include "ops/story_assembly_blocks_merged_export.h"
#include "ops/validate_edit_plan.h"

namespace orvex::host {
namespace {

// kFields is a reference to a static field-declaration array, so each instantiation is a distinct
// plain function whose address fits Operation::run. The request is default-constructed and then
// filled by json::read_fields.
template <typename R, const auto& kFields, ops::Outcome (*kRun)(const R&)>
ops::Outcome run_typed(Members members) {
  R request;
  Status read = json::read_fields(std::span<const json::Field<R>>(kFields), members, request);
  // A field error becomes the Outcome directly, so kRun is never called on a partly read request.
  if (!read.ok()) return std::move(read).error();
  return kRun(request);
}

// This is the same reading as run_typed without the run, so check and run report identical field
// errors for the same members.
template <typename R, const auto& kFields>
Status check_typed(Members members) {
  R request;
  return json::read_fields(std::span<const json::Field<R>>(kFields), members, request);
}

// An operation with declared members.
template <typename R, const auto& kFields, ops::Outcome (*kRun)(const R&)>
constexpr Operation typed(const char* name, std::string_view summary) {
  // The describing lambda captures nothing, so it converts to the plain function pointer that
  // Operation::fields holds.
  return {name, summary, &run_typed<R, kFields, kRun>, &check_typed<R, kFields>,
          [] { return json::describe(std::span<const json::Field<R>>(kFields)); }};
}

// An operation that reads no member.
template <ops::Outcome (*kRun)(const ops::NoRequest&)>
constexpr Operation plain(const char* name, std::string_view summary) {
  // Both functions ignore their members, so any extra members pass without error. The check
  // returns a default-constructed Status, and the field list is empty.
  return {name, summary, [](Members) { return kRun(ops::NoRequest{}); },
          [](Members) { return Status(); }, [] { return std::vector<json::MemberHelp>(); }};
}

using namespace ops;  // the request records and their declarations

// This order is the order of operations(), of the README table compared in the registry test, and
// of unknown_operation_message's list. Names must be unique, since find_operation returns the
// first match and would never reach a later duplicate.
constexpr Operation kOperations[] = {
    plain<&ping>("ping", "answers pong and the version: a liveness check"),
    plain<&version>("version", "the program's version"),
    typed<ValidateEditPlanRequest, kValidateEditPlanFields, &validate_edit_plan>(
        "validate_edit_plan",
        "checks and normalizes an edit plan against the transcript's span ids; lists errors and "
        "warnings"),
    typed<ApplyEditPlanRequest, kApplyEditPlanFields, &apply_edit_plan>(
        "apply_edit_plan",
        "applies an edit plan to a transcript and returns the playlist of clips to export"),
    typed<FinalizeHybridPlanRequest, kFinalizeHybridPlanFields, &finalize_hybrid_plan>(
        "finalize_hybrid_plan",
        "last step before a hybrid plan is applied: removes promotional speech, puts the "
        "conclusion first when asked"),
    typed<AcceptReviewedKeepRequest, kAcceptReviewedKeepFields, &accept_reviewed_keep>(
        "accept_reviewed_keep",
        "accepts, completes or rejects a language model's reviewed keep list, judged by the claim "
        "seeds"),
    typed<ApplyLlmDeltaRequest, kApplyLlmDeltaFields, &apply_llm_delta>(
        "apply_llm_delta",
        "applies a language model's small change list (deletions, one move, labels) to the rule "
        "plan, conservatively"),
    typed<MergeLlmReviewRequest, kMergeLlmReviewFields, &merge_llm_review>(
        "merge_llm_review",
        "merges a language model's full plan into the rule plan: its choices in the rule plan's "
        "order, settings by fixed precedence"),
    typed<ParseFlashEssenceRequest, kParseFlashEssenceFields, &parse_flash_essence>(
        "parse_flash_essence",
        "reads a requested length (\"1分30秒\", \"90 seconds\") and the essence-cut signals from a "
        "user's text"),
    typed<AllocateTopicBudgetsRequest, kAllocateTopicBudgetsFields, &allocate_topic_budgets>(
        "allocate_topic_budgets",
        "divides a target length in whole seconds over the transcript's topics, with query texts"),
    typed<CapIdsPreferListOrderRequest, kCapIdsPreferListOrderFields, &cap_ids_prefer_list_order>(
        "cap_ids_prefer_list_order",
        "keeps listed sentences, in list order, until a target length is reached"),
    typed<FillRemainingBudgetGreedyRequest, kFillRemainingBudgetGreedyFields,
          &fill_remaining_budget_greedy>(
        "fill_remaining_budget_greedy",
        "fills the rest of a duration budget with the best-scoring sentences, in transcript order"),
    typed<EvaluateStoryIntegrityRequest, kEvaluateStoryIntegrityFields, &evaluate_story_integrity>(
        "evaluate_story_integrity",
        "checks an assembled story (slots, roles, order, support) and gives a verdict and score "
        "adjustment"),
    typed<FoldPlanSlotsForDurationRequest, kFoldPlanSlotsForDurationFields,
          &fold_plan_slots_for_duration>("fold_plan_slots_for_duration",
                                         "drops the optional story slots a short target cannot fit "
                                         "and gives each remaining slot a length ceiling"),
    typed<ScoreStoryAssemblyContentRequest, kScoreStoryAssemblyContentFields,
          &score_story_assembly_content>("score_story_assembly_content",
                                         "one score for a candidate story assembly: weighted phase "
                                         "scores, context penalty, shape and coverage bonuses"),
    typed<SimplePairScoreRequest, kSimplePairScoreFields, &simple_pair_score>(
        "simple_pair_score",
        "how well a piece of evidence supports a claim (English, Chinese or mixed text)"),
    typed<StoryAssemblyBlocksMergedExportRequest, kStoryAssemblyBlocksMergedExportFields,
          &story_assembly_blocks_merged_export>(
        "story_assembly_blocks_merged_export",
        "whether an integrity report blocks a merged export"),
};

}  // namespace

// The span views the static array and stays valid for the whole program.
std::span<const Operation> operations() {
  return kOperations;
}

// The comparison is exact and case-sensitive over the seventeen entries; a miss gives nullptr
// rather than an error.
const Operation* find_operation(std::string_view name) {
  for (const Operation& op : kOperations) {
    if (name == op.name) return &op;
  }
  return nullptr;
}

// For the name "pong" this gives "unknown variant `pong`, expected one of `ping`, `version`, ..."
// with every name back-quoted and comma-separated. The name is appended as given, without
// escaping.
std::string unknown_operation_message(std::string_view name) {
  std::string out = "unknown variant `";
  out.append(name);
  out += "`, expected one of ";
  // first suppresses the separator before the first name.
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
