// The typed request of every operation, declared once: the record the
// operation receives and, beside it, its members (name, aliases in the order
// they are tried, what each holds, its rule and its default). The request
// host reads the request into the record by these declarations, and
// `orvex-core --help OP` prints them. Strict members fail the request when
// missing, repeated or mistyped; lenient ones never do (a wrong type reads as
// absent, the later of two duplicates wins).
//
// Members kept as Raw are request values read where they stand: the operation
// reads them further, by the shapes of model/request_shapes.h that `.shape`
// names, or passes them through to its reply.
#pragma once

#include <optional>
#include <string_view>

#include "json/fields.h"
#include "json/raw.h"
#include "model/request_shapes.h"

namespace orvex::ops {

using json::Expect;
using json::Raw;
using json::Rule;

// ping, version: no members.
struct NoRequest {};

// Both members stay raw: validate_edit_plan builds its id table from the string elements of
// known_span_ids and walks the plan itself; spans are checked only when that known set is
// non-empty.
struct ValidateEditPlanRequest {
  Raw plan;
  Raw known_span_ids;
};
// plan is the only required member; known_span_ids is strict, so a value that is not a string list
// fails the request instead of quietly switching span checking off.
inline constexpr json::Field<ValidateEditPlanRequest> kValidateEditPlanFields[] = {
    {.name = "plan",
     .expect = Expect::Any,
     .rule = Rule::Strict,
     .required = true,
     .slot = json::into<&ValidateEditPlanRequest::plan>,
     .about = "the raw edit plan to check and normalize",
     .shape = &model::kPlanShape},
    {.name = "known_span_ids",
     .aliases = {"knownSpanIds"},
     .expect = Expect::StringList,
     .rule = Rule::Strict,
     .slot = json::into<&ValidateEditPlanRequest::known_span_ids>,
     .about = "the transcript's span ids; absent, null or empty: ids are not checked"},
};

// Both members are required and strict; each is read further by the shape it names, the project
// for its transcript and the plan for its operations.
struct ApplyEditPlanRequest {
  Raw project;
  Raw plan;
};
// apply reads its plan by kPlanShape, the same shape validate_edit_plan declares, rather than the
// kExactPlanShape used by the finalize, accept, delta and merge requests.
inline constexpr json::Field<ApplyEditPlanRequest> kApplyEditPlanFields[] = {
    {.name = "project",
     .expect = Expect::Any,
     .rule = Rule::Strict,
     .required = true,
     .slot = json::into<&ApplyEditPlanRequest::project>,
     .about = "the project whose transcript the plan edits",
     .shape = &model::kProjectShape},
    {.name = "plan",
     .expect = Expect::Any,
     .rule = Rule::Strict,
     .required = true,
     .slot = json::into<&ApplyEditPlanRequest::plan>,
     .about = "the raw edit plan to validate and apply",
     .shape = &model::kPlanShape},
};

// utterance is a plain view, not an optional: the member is required and strict, so a request
// without a string there fails before the operation sees the record.
struct FinalizeHybridPlanRequest {
  Raw project;
  Raw plan;
  std::string_view utterance;
  Raw claim_seed_ids;
};
// Three required members and one optional id list; the plan here is read by kExactPlanShape,
// unlike the plan of validate and apply.
inline constexpr json::Field<FinalizeHybridPlanRequest> kFinalizeHybridPlanFields[] = {
    {.name = "project",
     .expect = Expect::Any,
     .rule = Rule::Strict,
     .required = true,
     .slot = json::into<&FinalizeHybridPlanRequest::project>,
     .about = "the project whose span texts are judged",
     .shape = &model::kProjectShape},
    {.name = "plan",
     .expect = Expect::Any,
     .rule = Rule::Strict,
     .required = true,
     .slot = json::into<&FinalizeHybridPlanRequest::plan>,
     .about = "the hybrid plan to finalize",
     .shape = &model::kExactPlanShape},
    {.name = "utterance",
     .expect = Expect::String,
     .rule = Rule::Strict,
     .required = true,
     .slot = json::into<&FinalizeHybridPlanRequest::utterance>,
     .about = "the user's request, which may ask for the conclusion first"},
    {.name = "claim_seed_ids",
     .aliases = {"claimSeedIds"},
     .expect = Expect::StringList,
     .rule = Rule::Strict,
     .slot = json::into<&FinalizeHybridPlanRequest::claim_seed_ids>,
     .about = "span ids that carry the claim; absent or null: none"},
};

// Two plans and two id lists, all kept raw; only the two plans are required, and the id lists are
// strict, so a list of the wrong type fails the request.
struct AcceptReviewedKeepRequest {
  Raw reviewed_plan;
  Raw rule_plan;
  Raw claim_seed_ids;
  Raw retrieve_hit_ids;
};
// Every member pairs a snake_case name with a camelCase alias, so a caller may send either
// spelling of each key.
inline constexpr json::Field<AcceptReviewedKeepRequest> kAcceptReviewedKeepFields[] = {
    {.name = "reviewed_plan",
     .aliases = {"reviewedPlan"},
     .expect = Expect::Any,
     .rule = Rule::Strict,
     .required = true,
     .slot = json::into<&AcceptReviewedKeepRequest::reviewed_plan>,
     .about = "the language model's reviewed plan",
     .shape = &model::kExactPlanShape},
    {.name = "rule_plan",
     .aliases = {"rulePlan"},
     .expect = Expect::Any,
     .rule = Rule::Strict,
     .required = true,
     .slot = json::into<&AcceptReviewedKeepRequest::rule_plan>,
     .about = "the rule-based draft plan",
     .shape = &model::kExactPlanShape},
    {.name = "claim_seed_ids",
     .aliases = {"claimSeedIds"},
     .expect = Expect::StringList,
     .rule = Rule::Strict,
     .slot = json::into<&AcceptReviewedKeepRequest::claim_seed_ids>,
     .about = "span ids that carry the claim; absent or null: none"},
    {.name = "retrieve_hit_ids",
     .aliases = {"retrieveHitIds"},
     .expect = Expect::StringList,
     .rule = Rule::Strict,
     .slot = json::into<&AcceptReviewedKeepRequest::retrieve_hit_ids>,
     .about = "span ids that retrieval found; absent or null: none"},
};

// Of the five members only rule_plan and delta are required; project is optional here, unlike in
// the finalize and apply requests, and its absence leaves no span texts to judge.
struct ApplyLlmDeltaRequest {
  Raw rule_plan;
  Raw delta;
  Raw claim_seed_ids;
  Raw project;
  // An optional view for a NullableString member, so absent and null both leave no utterance,
  // where the finalize request's plain view demands one.
  std::optional<std::string_view> utterance;
};
// delta is the only member anywhere in this header read by kDeltaShape; claim_seed_ids here names
// spans that are never deleted, a stronger rule than the merge request's pinning only inside the
// pool.
inline constexpr json::Field<ApplyLlmDeltaRequest> kApplyLlmDeltaFields[] = {
    {.name = "rule_plan",
     .aliases = {"rulePlan"},
     .expect = Expect::Any,
     .rule = Rule::Strict,
     .required = true,
     .slot = json::into<&ApplyLlmDeltaRequest::rule_plan>,
     .about = "the rule-based plan the delta changes",
     .shape = &model::kExactPlanShape},
    {.name = "delta",
     .expect = Expect::Any,
     .rule = Rule::Strict,
     .required = true,
     .slot = json::into<&ApplyLlmDeltaRequest::delta>,
     .about = "the language model's change list",
     .shape = &model::kDeltaShape},
    {.name = "claim_seed_ids",
     .aliases = {"claimSeedIds"},
     .expect = Expect::StringList,
     .rule = Rule::Strict,
     .slot = json::into<&ApplyLlmDeltaRequest::claim_seed_ids>,
     .about = "span ids that are never deleted; absent or null: none"},
    {.name = "project",
     .expect = Expect::Any,
     .rule = Rule::Strict,
     .slot = json::into<&ApplyLlmDeltaRequest::project>,
     .about = "the project whose span texts are judged; absent: no texts",
     .shape = &model::kProjectShape},
    {.name = "utterance",
     .expect = Expect::NullableString,
     .rule = Rule::Strict,
     .slot = json::into<&ApplyLlmDeltaRequest::utterance>,
     .about = "the user's request; absent or null: none"},
};

// Both plans are required and read by kExactPlanShape; the two id lists are optional but strict
// about their type.
struct MergeLlmReviewRequest {
  Raw rule_plan;
  Raw llm_plan;
  Raw allowed_span_ids;
  Raw claim_seed_ids;
};
// allowed_span_ids bounds what the model's plan may add, and a claim seed is pinned only when it
// is also in that pool, so a seed outside the pool stays unpinned.
inline constexpr json::Field<MergeLlmReviewRequest> kMergeLlmReviewFields[] = {
    {.name = "rule_plan",
     .aliases = {"rulePlan"},
     .expect = Expect::Any,
     .rule = Rule::Strict,
     .required = true,
     .slot = json::into<&MergeLlmReviewRequest::rule_plan>,
     .about = "the rule-based draft plan",
     .shape = &model::kExactPlanShape},
    {.name = "llm_plan",
     .aliases = {"llmPlan"},
     .expect = Expect::Any,
     .rule = Rule::Strict,
     .required = true,
     .slot = json::into<&MergeLlmReviewRequest::llm_plan>,
     .about = "the language model's full plan",
     .shape = &model::kExactPlanShape},
    {.name = "allowed_span_ids",
     .aliases = {"allowedSpanIds"},
     .expect = Expect::StringList,
     .rule = Rule::Strict,
     .slot = json::into<&MergeLlmReviewRequest::allowed_span_ids>,
     .about = "span ids the model may add; absent or null: none"},
    {.name = "claim_seed_ids",
     .aliases = {"claimSeedIds"},
     .expect = Expect::StringList,
     .rule = Rule::Strict,
     .slot = json::into<&MergeLlmReviewRequest::claim_seed_ids>,
     .about = "span ids pinned when in the pool; absent or null: none"},
};

// One required string; parse_flash_essence trims it before any rule reads it, so surrounding white
// space never changes the result.
struct ParseFlashEssenceRequest {
  std::string_view text;
};
// Both .about examples give 90 s: "1分30秒" by the minutes-with-seconds rule, and "trim to 90
// seconds" by the English seconds rule.
inline constexpr json::Field<ParseFlashEssenceRequest> kParseFlashEssenceFields[] = {
    {.name = "text",
     .expect = Expect::String,
     .rule = Rule::Strict,
     .required = true,
     .slot = json::into<&ParseFlashEssenceRequest::text>,
     .about = "the user's request, such as \"1分30秒\" or \"trim to 90 seconds\""},
};

// This and the next five requests set neither .rule nor .required on any member, and their member
// names are camelCase with no aliases.
struct AllocateTopicBudgetsRequest {
  // Optional rather than given an initial value, unlike the targetSec of the cap request, so the
  // operation can tell absence apart from a sent number.
  std::optional<double> target_sec;
  Raw topics;
  Raw intent_plan;
};
inline constexpr json::Field<AllocateTopicBudgetsRequest> kAllocateTopicBudgetsFields[] = {
    {.name = "targetSec",
     .expect = Expect::Number,
     .slot = json::into<&AllocateTopicBudgetsRequest::target_sec>,
     .about = "the target length in seconds, rounded, at least 30 (absent: 30)"},
    {.name = "topics",
     .expect = Expect::Array,
     .slot = json::into<&AllocateTopicBudgetsRequest::topics>,
     .about = "the topics, in story order",
     .shape = &model::kTopicShape},
    {.name = "intentPlan",
     .expect = Expect::Object,
     .slot = json::into<&AllocateTopicBudgetsRequest::intent_plan>,
     .about = "options of the user's intent",
     .shape = &model::kIntentPlanShape},
};

// Two plain doubles with initial values instead of optionals: the record starts at a target of 30
// s and a ratio of 1.08, which together allow 30 × 1.08 = 32.4 s.
struct CapIdsPreferListOrderRequest {
  Raw sentences;
  double target_sec = 30.0;
  double max_ratio = 1.08;
  Raw ids;
};
inline constexpr json::Field<CapIdsPreferListOrderRequest> kCapIdsPreferListOrderFields[] = {
    {.name = "sentences",
     .expect = Expect::Array,
     .slot = json::into<&CapIdsPreferListOrderRequest::sentences>,
     .about = "the transcript's sentences",
     .shape = &model::kSentenceShape},
    {.name = "targetSec",
     .expect = Expect::Number,
     .slot = json::into<&CapIdsPreferListOrderRequest::target_sec>,
     .about = "the target length in seconds (at least 5 is used)"},
    {.name = "maxRatio",
     .expect = Expect::Number,
     .slot = json::into<&CapIdsPreferListOrderRequest::max_ratio>,
     .about = "how far past the target the selection may go"},
    {.name = "ids",
     .expect = Expect::Array,
     .slot = json::into<&CapIdsPreferListOrderRequest::ids>,
     .about = "candidate sentence ids in order of preference"},
};

struct FillRemainingBudgetGreedyRequest {
  Raw sentences;
  // Raw rather than a number even though Expect::Integer is declared, so the operation reads the
  // value itself; its .about gives 0 when the member is absent.
  Raw budget_ms;
  Raw keep_ids;
};
inline constexpr json::Field<FillRemainingBudgetGreedyRequest> kFillRemainingBudgetGreedyFields[] =
    {
        {.name = "sentences",
         .expect = Expect::Array,
         .slot = json::into<&FillRemainingBudgetGreedyRequest::sentences>,
         .about = "the transcript's sentences",
         .shape = &model::kSentenceShape},
        {.name = "budgetMs",
         .expect = Expect::Integer,
         .slot = json::into<&FillRemainingBudgetGreedyRequest::budget_ms>,
         .about = "the budget in milliseconds (absent: 0)"},
        {.name = "keepIds",
         .expect = Expect::Array,
         .slot = json::into<&FillRemainingBudgetGreedyRequest::keep_ids>,
         .about = "sentence ids already kept"},
};

// All three members are story records read by shapes from model::story: phases as an array, plan
// and theme as objects.
struct EvaluateStoryIntegrityRequest {
  Raw phases;
  Raw plan;
  Raw theme;
};
// Per the declaration in story_integrity.h, a wrongly typed member reads as absent there, so none
// of these members can fail the request.
inline constexpr json::Field<EvaluateStoryIntegrityRequest> kEvaluateStoryIntegrityFields[] = {
    {.name = "phases",
     .expect = Expect::Array,
     .slot = json::into<&EvaluateStoryIntegrityRequest::phases>,
     .about = "the assembled story's phases, in order",
     .shape = &model::story::kPhaseShape},
    {.name = "plan",
     .expect = Expect::Object,
     .slot = json::into<&EvaluateStoryIntegrityRequest::plan>,
     .about = "the story plan",
     .shape = &model::story::kStoryPlanShape},
    {.name = "theme",
     .expect = Expect::Object,
     .slot = json::into<&EvaluateStoryIntegrityRequest::theme>,
     .about = "the story's theme: a required one adds the theme_grounded check",
     .shape = &model::story::kThemeShape},
};

// plan expects Any, where the other story requests expect an Object, and its .about says an absent
// plan comes back as {}.
struct FoldPlanSlotsForDurationRequest {
  Raw plan;
  // Per its .about, absence and every value not above 0 both return the plan unfolded, so 0 and -5
  // act alike.
  std::optional<double> target_sec;
  Raw brief;
};
inline constexpr json::Field<FoldPlanSlotsForDurationRequest> kFoldPlanSlotsForDurationFields[] = {
    {.name = "plan",
     .expect = Expect::Any,
     .slot = json::into<&FoldPlanSlotsForDurationRequest::plan>,
     .about = "the story plan, returned folded (absent: {})",
     .shape = &model::story::kStoryPlanShape},
    {.name = "targetSec",
     .expect = Expect::Number,
     .slot = json::into<&FoldPlanSlotsForDurationRequest::target_sec>,
     .about = "the target length in seconds; absent or not above 0: the plan is returned as it is"},
    {.name = "brief",
     .expect = Expect::Object,
     .slot = json::into<&FoldPlanSlotsForDurationRequest::brief>,
     .about = "the user's brief",
     .shape = &model::story::kBriefShape},
};

// score_story_assembly_content reads has_context_hint only when the plan has no slots; with slots
// the plan weights decide instead.
struct ScoreStoryAssemblyContentRequest {
  Raw phases;
  Raw plan;
  // false unless the member holds the JSON value true: Expect::True means "true" or 1 leave the
  // flag false.
  bool has_context_hint = false;
};
inline constexpr json::Field<ScoreStoryAssemblyContentRequest> kScoreStoryAssemblyContentFields[] =
    {
        {.name = "phases",
         .expect = Expect::Array,
         .slot = json::into<&ScoreStoryAssemblyContentRequest::phases>,
         .about = "the candidate assembly's phases",
         .shape = &model::story::kPhaseShape},
        {.name = "plan",
         .expect = Expect::Object,
         .slot = json::into<&ScoreStoryAssemblyContentRequest::plan>,
         .about = "the story plan",
         .shape = &model::story::kStoryPlanShape},
        {.name = "hasContextHint",
         .expect = Expect::True,
         .slot = json::into<&ScoreStoryAssemblyContentRequest::has_context_hint>,
         .about = "true when the assembly has context (only the JSON boolean true counts)"},
};

// Both strings are required and strict, and simple_pair_score passes the two views unchanged to
// model::pair_score.
struct SimplePairScoreRequest {
  std::string_view claim;
  std::string_view evidence;
};
inline constexpr json::Field<SimplePairScoreRequest> kSimplePairScoreFields[] = {
    {.name = "claim",
     .expect = Expect::String,
     .rule = Rule::Strict,
     .required = true,
     .slot = json::into<&SimplePairScoreRequest::claim>,
     .about = "the claim text"},
    {.name = "evidence",
     .expect = Expect::String,
     .rule = Rule::Strict,
     .required = true,
     .slot = json::into<&SimplePairScoreRequest::evidence>,
     .about = "the evidence text"},
};

// Kept raw: story_assembly_blocks_merged_export reads it leniently into an IntegrityReport, even
// though the member itself is strict and required.
struct StoryAssemblyBlocksMergedExportRequest {
  Raw integrity;
};
// Expect::Any accepts every value, so only a missing or repeated member can fail this request.
inline constexpr json::Field<StoryAssemblyBlocksMergedExportRequest>
    kStoryAssemblyBlocksMergedExportFields[] = {
        {.name = "integrity",
         .expect = Expect::Any,
         .rule = Rule::Strict,
         .required = true,
         .slot = json::into<&StoryAssemblyBlocksMergedExportRequest::integrity>,
         .about = "an evaluate_story_integrity result",
         .shape = &model::story::kIntegrityReportShape},
};

}  // namespace orvex::ops
