// The objects a request carries inside its members (edit plans and their
// operations, projects and spans, sentences, story phases, plans and slots,
// topics, deltas, ...), each declared once: the record its readers fill and
// its members (names and aliases, kind, default, fixed names, meaning). The
// readers in model/ and ops/ read by these declarations, ops/requests.h points
// its members at them, and `orvex-core --help OP` prints them nested under the
// member that holds them. Every member here is lenient: a value of the wrong
// kind reads as absent, the first name present decides, and of a member given
// twice the later counts.
//
// They sit in model/ rather than beside ops/requests.h because model/
// routines read most of them, and model/ does not reach up into ops/.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "json/field_help.h"
#include "json/fields.h"
#include "json/raw.h"
#include "model/edit_plan.h"

namespace orvex::model {

using json::Expect;

// --- edit plans -----------------------------------------------------------

// The members of an edit plan's constraints.
struct ConstraintParts {
  json::Raw preserve_order, must_keep, theme, exclude;
};
inline constexpr json::Field<ConstraintParts> kConstraintFields[] = {
    {.name = "preserve_order",
     .slot = json::into<&ConstraintParts::preserve_order>,
     .about = "how the edit keeps the source order (exact, untrimmed)",
     .names = edit_plan::kPreserveOrderModes},
    {.name = "must_keep_span_ids",
     .aliases = {"mustKeepSpanIds"},
     .slot = json::into<&ConstraintParts::must_keep>,
     .about = "a sequence of span ids the edit keeps whatever else it drops"},
    {.name = "theme_id",
     .aliases = {"themeId"},
     .slot = json::into<&ConstraintParts::theme>,
     .about = "the theme the edit follows (a string, untrimmed)"},
    {.name = "exclude_span_ids",
     .aliases = {"excludeSpanIds"},
     .slot = json::into<&ConstraintParts::exclude>,
     .about = "a sequence of span ids the edit never keeps"},
};
inline constexpr json::Shape kConstraintsShape = json::shape<kConstraintFields>("constraints");

// The members of one element of an edit plan's operations.
struct OperationParts {
  json::Raw name;          // op, else action
  json::Raw span_id;       // span_id, else spanId
  json::Raw only_span_id;  // span_id alone: the one id of a keep, pin or delete
  json::Raw span_ids, position, role, target, strategy;
};
inline constexpr json::Field<OperationParts> kOperationFields[] = {
    {.name = "op",
     .aliases = {"action"},
     .slot = json::into<&OperationParts::name>,
     .about = "the operation's name (a string)",
     .names = edit_plan::kOperationNames},
    {.name = "span_id",
     .aliases = {"spanId"},
     .slot = json::into<&OperationParts::span_id>,
     .about = "the span of a move, label or compress; validation reads a keep, pin or "
              "delete without span_ids as naming this one span (under span_id only)"},
    // The same member as a keep, pin or delete reads it: under its first name only.
    {.name = "span_id", .slot = json::into<&OperationParts::only_span_id>},
    {.name = "span_ids",
     .aliases = {"spanIds"},
     .slot = json::into<&OperationParts::span_ids>,
     .about = "the spans of a keep, pin or delete: a sequence of ids"},
    {.name = "position",
     .slot = json::into<&OperationParts::position>,
     .about = "where a move puts its span: a number or numeric string, at least 0"},
    {.name = "role",
     .slot = json::into<&OperationParts::role>,
     .about = "the role a label gives its span (a string)"},
    {.name = "target_seconds",
     .aliases = {"targetSeconds", "target_sec"},
     .slot = json::into<&OperationParts::target>,
     .about = "the length a compress keeps: a number, or a text such as \"45 seconds\"; at "
              "least 2"},
    {.name = "strategy",
     .slot = json::into<&OperationParts::strategy>,
     .about = "the strategy a set_strategy chooses (a string)",
     .names = edit_plan::kStrategyNames},
};
inline constexpr json::Shape kOperationShape = json::shape<kOperationFields>("operation");

// The members of an edit plan: validation reads them all, under all their
// names; the hybrid-keep operations read the raw plan by exact names only.
struct PlanParts {
  json::Raw schema_version;
  json::Raw operations;  // an array, or absent
  json::Raw strategy, target_duration, constraints, include_topics, exclude_topics;
  json::Raw rationale_short, goal;
};
inline constexpr json::Field<PlanParts> kPlanFields[] = {
    {.name = "schemaVersion",
     .aliases = {"schema_version"},
     .slot = json::into<&PlanParts::schema_version>,
     .about = "the plan format's version: an integer other than 1 is warned about"},
    {.name = "operations",
     .aliases = {"ops"},
     .expect = Expect::Array,
     .slot = json::into<&PlanParts::operations>,
     .about = "the edits, in order",
     .shape = &kOperationShape},
    {.name = "strategy",
     .slot = json::into<&PlanParts::strategy>,
     .about = "the editing strategy (a string)",
     .names = edit_plan::kStrategyNames},
    {.name = "target_duration",
     .aliases = {"targetDuration", "target_sec"},
     .slot = json::into<&PlanParts::target_duration>,
     .about = "the target length in seconds: a number or numeric string; null, \"\" or 0: none"},
    {.name = "constraints",
     .slot = json::into<&PlanParts::constraints>,
     .about = "what the edit must respect (an object)",
     .shape = &kConstraintsShape},
    {.name = "include_topics",
     .aliases = {"includeTopics"},
     .slot = json::into<&PlanParts::include_topics>,
     .about = "a sequence of topic ids to include"},
    {.name = "exclude_topics",
     .aliases = {"excludeTopics"},
     .slot = json::into<&PlanParts::exclude_topics>,
     .about = "a sequence of topic ids to leave out"},
    {.name = "rationale_short",
     .aliases = {"rationaleShort"},
     .slot = json::into<&PlanParts::rationale_short>,
     .about = "why the plan is what it is (a string)"},
    {.name = "goal",
     .slot = json::into<&PlanParts::goal>,
     .about = "the plan's goal: a string, or any other value kept as its JSON text"},
};
inline constexpr json::Shape kPlanShape = json::shape<kPlanFields>("edit plan");

// The same declarations as the hybrid-keep operations read a raw plan: exact
// names, no aliases, no trimming or case folding, and of an operation only
// what names its spans (a keep or pin reads span_ids alone). Of the
// constraints only must_keep_span_ids is read; the others are passed through.
inline constexpr std::array kExactConstraintFields =
    json::by_first_name(kConstraintFields, {"must_keep_span_ids"});
inline constexpr json::Shape kExactConstraintsShape =
    json::shape<kExactConstraintFields>("constraints (exact names)");
inline constexpr std::array kExactOperationFields = [] {
  std::array fields = json::by_first_name(kOperationFields, {"op", "span_ids", "span_id"});
  fields[2].about = "the span of a move, label or compress";
  return fields;
}();
inline constexpr json::Shape kExactOperationShape =
    json::shape<kExactOperationFields>("operation (exact names)");
inline constexpr std::array kExactPlanFields = [] {
  std::array fields = json::by_first_name(
      kPlanFields, {"operations", "constraints", "goal", "strategy", "rationale_short",
                    "include_topics", "exclude_topics", "target_duration"});
  fields[0].shape = &kExactOperationShape;
  fields[1].shape = &kExactConstraintsShape;
  return fields;
}();
inline constexpr json::Shape kExactPlanShape =
    json::shape<kExactPlanFields>("edit plan (exact names)");

// --- projects and sentences ---------------------------------------------------

// One element of a transcript as its readers see it (members absent when missing).
struct SpanFields {
  json::Raw id, text, start_sec, end_sec;
};
inline constexpr json::Field<SpanFields> kSpanFields[] = {
    {.name = "id",
     .slot = json::into<&SpanFields::id>,
     .about = "the span's id: a string, or any other value read as its JSON text"},
    {.name = "text", .slot = json::into<&SpanFields::text>, .about = "what is said (a string)"},
    {.name = "startSec",
     .slot = json::into<&SpanFields::start_sec>,
     .about = "where the span starts, in seconds (a number)"},
    {.name = "endSec",
     .slot = json::into<&SpanFields::end_sec>,
     .about = "where it ends, in seconds (a number)"},
};
inline constexpr json::Shape kSpanShape = json::shape<kSpanFields>("span");

// A project as its readers see it: members of another kind read as absent.
struct Project {
  json::Raw transcript;         // an array of spans, or absent
  std::string_view source_uri;  // "" when absent or not a string
};
inline constexpr json::Field<Project> kProjectFields[] = {
    {.name = "transcript",
     .expect = Expect::Array,
     .slot = json::into<&Project::transcript>,
     .about = "the transcript's spans",
     .shape = &kSpanShape},
    {.name = "sourceUri",
     .expect = Expect::String,
     .slot = json::into<&Project::source_uri>,
     .about = "the source media, named in every clip"},
};
inline constexpr json::Shape kProjectShape = json::shape<kProjectFields>("project");

// One element of `sentences` as the sentence records read it.
struct SentenceFields {
  json::Raw id;  // `sentenceId`, or `id` when it is absent: a present `sentenceId` decides
  std::string_view text;
  json::Raw start_ms, start_sec, end_ms, end_sec;
};
inline constexpr json::Field<SentenceFields> kSentenceFields[] = {
    {.name = "sentenceId",
     .aliases = {"id"},
     .expect = Expect::String,
     .slot = json::into<&SentenceFields::id>,
     .about = "the sentence's id (trimmed); a sentence without id or text is left out"},
    {.name = "text",
     .expect = Expect::String,
     .slot = json::into<&SentenceFields::text>,
     .about = "what is said (trimmed)"},
    {.name = "startMs",
     .expect = Expect::Integer,
     .slot = json::into<&SentenceFields::start_ms>,
     .about = "where the sentence starts, in milliseconds; else startSec"},
    {.name = "startSec",
     .expect = Expect::Number,
     .slot = json::into<&SentenceFields::start_sec>,
     .about = "where it starts, in seconds"},
    {.name = "endMs",
     .expect = Expect::Integer,
     .slot = json::into<&SentenceFields::end_ms>,
     .about = "where it ends, in milliseconds; else endSec"},
    {.name = "endSec",
     .expect = Expect::Number,
     .slot = json::into<&SentenceFields::end_sec>,
     .about = "where it ends, in seconds"},
};
inline constexpr json::Shape kSentenceShape = json::shape<kSentenceFields>("sentence");

// --- language-model deltas ----------------------------------------------------

// A delta's move, or one of its labels.
struct ChangeParts {
  json::Raw span_id;
  json::Raw position;
  std::string_view role;
};
inline constexpr json::Field<ChangeParts> kChangeFields[] = {
    {.name = "span_id",
     .aliases = {"spanId"},
     .slot = json::into<&ChangeParts::span_id>,
     .about = "the span moved or labelled: any value, read as its id text"},
    {.name = "position",
     .slot = json::into<&ChangeParts::position>,
     .about = "a move's new index: an integer; any other value moves to index 0"},
    {.name = "role",
     .expect = Expect::String,
     .slot = json::into<&ChangeParts::role>,
     .about = "a label's role, as it stands (a non-empty string)"},
};
inline constexpr json::Shape kMoveShape = json::shape<kChangeFields>("move");
inline constexpr json::Shape kLabelShape = json::shape<kChangeFields>("label");

// A language model's change list.
struct DeltaParts {
  json::Raw deletions;  // delete_span_ids, else deleteSpanIds
  json::Raw move;
  json::Raw labels;
  std::string_view rationale;
};
inline constexpr json::Field<DeltaParts> kDeltaFields[] = {
    {.name = "delete_span_ids",
     .aliases = {"deleteSpanIds"},
     .expect = Expect::Array,
     .slot = json::into<&DeltaParts::deletions>,
     .about = "span ids to delete: only short or promotional kept spans that are no claim seed"},
    {.name = "move",
     .expect = Expect::Object,
     .slot = json::into<&DeltaParts::move>,
     .about = "one move of a kept span",
     .shape = &kMoveShape},
    {.name = "labels",
     .expect = Expect::Array,
     .slot = json::into<&DeltaParts::labels>,
     .about = "role labels for kept spans",
     .shape = &kLabelShape},
    {.name = "rationale_short",
     .expect = Expect::String,
     .slot = json::into<&DeltaParts::rationale>,
     .about = "why the model proposes the change"},
};
inline constexpr json::Shape kDeltaShape = json::shape<kDeltaFields>("delta");

// --- topics ---------------------------------------------------------------------

// Where a topic lies in the transcript.
struct TextRange {
  json::Raw kept_sentence_ids;  // an array, or absent
};
inline constexpr json::Field<TextRange> kTextRangeFields[] = {
    {.name = "keptSentenceIds",
     .expect = Expect::Array,
     .slot = json::into<&TextRange::kept_sentence_ids>,
     .about = "the topic's sentence ids (strings), returned as seedIds"},
};
inline constexpr json::Shape kTextRangeShape = json::shape<kTextRangeFields>("text range");

// One element of `topics`, ranked best first.
struct Topic {
  std::optional<double> analysis_score;
  std::optional<double> predicted_judge_score;
  std::string_view label;
  std::string_view core_claim;
  std::string_view summary;
  json::Raw recall_queries;  // an array, or absent
  json::Raw text_range;      // an object, or absent
};
inline constexpr json::Field<Topic> kTopicFields[] = {
    {.name = "analysisScore",
     .expect = Expect::Number,
     .slot = json::into<&Topic::analysis_score>,
     .about = "the topic's weight when above 0; else predictedJudgeScore, else its rank"},
    {.name = "predictedJudgeScore",
     .expect = Expect::Number,
     .slot = json::into<&Topic::predicted_judge_score>,
     .about = "the weight on a scale of 0 to 100, when analysisScore gives none"},
    {.name = "label",
     .expect = Expect::String,
     .slot = json::into<&Topic::label>,
     .about = "copied to the result; part of the query text"},
    {.name = "coreClaim",
     .expect = Expect::String,
     .slot = json::into<&Topic::core_claim>,
     .about = "the topic's main claim, first in the query text"},
    {.name = "summary",
     .expect = Expect::String,
     .slot = json::into<&Topic::summary>,
     .about = "what the topic covers, after the label in the query text"},
    {.name = "semanticRecallQueries",
     .expect = Expect::Array,
     .slot = json::into<&Topic::recall_queries>,
     .about = "its first four strings join the query text"},
    {.name = "textRange",
     .expect = Expect::Object,
     .slot = json::into<&Topic::text_range>,
     .about = "where the topic lies in the transcript",
     .shape = &kTextRangeShape},
};
inline constexpr json::Shape kTopicShape = json::shape<kTopicFields>("topic");

// The options of the user's intent that topic budgets follow.
struct IntentPlan {
  // Any number: only one the parser reads as a non-negative integer counts (see topic_limit).
  json::Raw max_topics;
  bool prefer_front_topics = false;
  std::string_view recall_boost_text;
};
inline constexpr json::Field<IntentPlan> kIntentPlanFields[] = {
    {.name = "maxTopics",
     .expect = Expect::Number,
     .slot = json::into<&IntentPlan::max_topics>,
     .about = "at most this many topics get a budget (a non-negative integer)"},
    {.name = "preferFrontTopics",
     .expect = Expect::True,
     .slot = json::into<&IntentPlan::prefer_front_topics>,
     .about = "true: the first three topics weigh more, the others less"},
    {.name = "recallBoostText",
     .expect = Expect::String,
     .slot = json::into<&IntentPlan::recall_boost_text>,
     .about = "text added to every topic's query text"},
};
inline constexpr json::Shape kIntentPlanShape = json::shape<kIntentPlanFields>("intent plan");

}  // namespace orvex::model

namespace orvex::model::story {

using json::Expect;

// The optional checks a story plan's `integrityChecks` may ask for.
inline constexpr std::array<std::string_view, 6> kOptionalCheckNames{
    "has_attention_open",   "claim_has_support",   "has_takeaway",
    "story_has_resolution", "question_has_answer", "howto_has_steps"};
// The archetypes whose optional slots fold_plan_slots_for_duration can drop;
// any other archetype keeps every slot.
inline constexpr std::array<std::string_view, 7> kFoldArchetypes{
    "qa", "howto", "story_arc", "case_study", "punchy_claim", "provocative", "causal_explanation"};

// A recommended clip, of which its text is read.
struct Clip {
  std::string_view text;
};
inline constexpr json::Field<Clip> kClipFields[] = {
    {.name = "text",
     .expect = Expect::String,
     .slot = json::into<&Clip::text>,
     .about = "what the clip says (trimmed)"},
};
inline constexpr json::Shape kClipShape = json::shape<kClipFields>("clip");

// A phase's recommended clip and its score.
struct Recommended {
  json::Raw score;  // a number, or absent
  json::Raw clip;   // an object, or absent
};
inline constexpr json::Field<Recommended> kRecommendedFields[] = {
    {.name = "score",
     .expect = Expect::Number,
     .slot = json::into<&Recommended::score>,
     .about = "how well the clip fits its phase"},
    {.name = "clip",
     .expect = Expect::Object,
     .slot = json::into<&Recommended::clip>,
     .about = "the clip itself",
     .shape = &kClipShape},
};
inline constexpr json::Shape kRecommendedShape =
    json::shape<kRecommendedFields>("recommended clip");

// One element of a story's `phases`. Members of another kind read as absent,
// and an element that is not an object has none. Texts view the request (or
// its document's decoded copy).
struct Phase {
  std::optional<std::string_view> phase_id;
  std::optional<std::string_view> role;
  std::optional<std::string_view> slot_id;
  double score = 0.0;     // 0 when absent
  json::Raw recommended;  // an object, or absent: read only for the phases a check looks at
};
inline constexpr json::Field<Phase> kPhaseFields[] = {
    {.name = "phaseId",
     .expect = Expect::String,
     .slot = json::into<&Phase::phase_id>,
     .about = "the phase's name, also read as its role"},
    {.name = "role",
     .expect = Expect::String,
     .slot = json::into<&Phase::role>,
     .about = "the story role the phase plays (any string)"},
    {.name = "slotId",
     .expect = Expect::String,
     .slot = json::into<&Phase::slot_id>,
     .about = "the plan slot the phase fills"},
    {.name = "score",
     .expect = Expect::Number,
     .slot = json::into<&Phase::score>,
     .about = "the phase's content score"},
    {.name = "recommended",
     .expect = Expect::Object,
     .slot = json::into<&Phase::recommended>,
     .about = "the clip recommended for the phase",
     .shape = &kRecommendedShape},
};
inline constexpr json::Shape kPhaseShape = json::shape<kPhaseFields>("phase");

// One element of a story plan's `slots`, read as Phase is.
struct PlanSlot {
  std::optional<std::string_view> slot_id;
  std::optional<std::string_view> role;
  json::Raw roles_alt;    // an array, or absent
  bool required = false;  // only the JSON boolean true makes a slot required
  std::optional<double> max_duration_sec;
};
inline constexpr json::Field<PlanSlot> kPlanSlotFields[] = {
    {.name = "slotId",
     .expect = Expect::String,
     .slot = json::into<&PlanSlot::slot_id>,
     .about = "the slot's name, matched against the phases' slotId"},
    {.name = "role",
     .expect = Expect::String,
     .slot = json::into<&PlanSlot::role>,
     .about = "the role the slot asks for"},
    {.name = "rolesAlt",
     .expect = Expect::Array,
     .slot = json::into<&PlanSlot::roles_alt>,
     .about = "further roles the slot accepts (strings)"},
    {.name = "required",
     .expect = Expect::True,
     .slot = json::into<&PlanSlot::required>,
     .about = "true: the slot must be filled, and is never folded away"},
    {.name = "maxDurationSec",
     .expect = Expect::Number,
     .slot = json::into<&PlanSlot::max_duration_sec>,
     .about = "the slot's length ceiling in seconds; folding replaces it"},
};
inline constexpr json::Shape kPlanSlotShape = json::shape<kPlanSlotFields>("slot");

// A story plan, as every story operation reads it.
struct StoryPlan {
  std::string_view archetype;
  json::Raw slots;             // an array, or absent
  json::Raw integrity_checks;  // an array, or absent: the default checks
};
inline constexpr json::Field<StoryPlan> kStoryPlanFields[] = {
    {.name = "archetype",
     .expect = Expect::String,
     .slot = json::into<&StoryPlan::archetype>,
     .about = "the story's form; these fold slots for a short target, any other keeps them",
     .names = kFoldArchetypes},
    {.name = "slots",
     .expect = Expect::Array,
     .slot = json::into<&StoryPlan::slots>,
     .about = "the parts the story is made of, in order",
     .shape = &kPlanSlotShape},
    {.name = "integrityChecks",
     .expect = Expect::Array,
     .slot = json::into<&StoryPlan::integrity_checks>,
     .about = "the optional checks to run (names); absent: has_attention_open and has_takeaway",
     .names = kOptionalCheckNames},
};
inline constexpr json::Shape kStoryPlanShape = json::shape<kStoryPlanFields>("story plan");

// The theme an assembled story is judged against.
struct Theme {
  bool required = false;
  double coverage = 0.0;
  // Any number: the count is judged by the number the parser reads (see anchored_phase_count).
  json::Raw anchored_phase_count;
};
inline constexpr json::Field<Theme> kThemeFields[] = {
    {.name = "required",
     .expect = Expect::True,
     .slot = json::into<&Theme::required>,
     .about = "true: the story must stay on its theme (adds the theme_grounded check)"},
    {.name = "coverage",
     .expect = Expect::Number,
     .slot = json::into<&Theme::coverage>,
     .about = "the share of the story on its theme, from 0 to 1 (at least 0.6 passes)"},
    {.name = "anchoredPhaseCount",
     .expect = Expect::Number,
     .slot = json::into<&Theme::anchored_phase_count>,
     .about = "how many phases are anchored to the theme (an integer)"},
};
inline constexpr json::Shape kThemeShape = json::shape<kThemeFields>("theme");

// One element of an integrity report's `checks`.
struct CheckRecord {
  bool ok = false;
  bool blocking = false;
};
inline constexpr json::Field<CheckRecord> kCheckRecordFields[] = {
    {.name = "ok",
     .expect = Expect::True,
     .slot = json::into<&CheckRecord::ok>,
     .about = "true: the check passed"},
    {.name = "blocking",
     .expect = Expect::True,
     .slot = json::into<&CheckRecord::blocking>,
     .about = "true: a failure of this check blocks the export"},
};
inline constexpr json::Shape kCheckRecordShape = json::shape<kCheckRecordFields>("check");

// An evaluate_story_integrity result, as the merged-export verdict reads it.
struct IntegrityReport {
  bool blocking = false;
  json::Raw checks;
};
inline constexpr json::Field<IntegrityReport> kIntegrityReportFields[] = {
    {.name = "blocking",
     .expect = Expect::True,
     .slot = json::into<&IntegrityReport::blocking>,
     .about = "true: the report blocks the export"},
    {.name = "checks",
     .expect = Expect::Array,
     .slot = json::into<&IntegrityReport::checks>,
     .about = "the checks that ran",
     .shape = &kCheckRecordShape},
};
inline constexpr json::Shape kIntegrityReportShape =
    json::shape<kIntegrityReportFields>("integrity report");

// What the user asked to keep, as folding reads it.
struct Brief {
  json::Raw must_keep_hints;  // an array, or absent
  std::optional<std::string_view> raw;
};
inline constexpr json::Field<Brief> kBriefFields[] = {
    {.name = "mustKeepHints",
     .expect = Expect::Array,
     .slot = json::into<&Brief::must_keep_hints>,
     .about = "what must stay: a non-empty sequence keeps the evidence slot"},
    {.name = "raw",
     .expect = Expect::String,
     .slot = json::into<&Brief::raw>,
     .about = "the user's words: the word evidence or keep keeps the evidence slot"},
};
inline constexpr json::Shape kBriefShape = json::shape<kBriefFields>("brief");

}  // namespace orvex::model::story

namespace orvex::model {

// Every shape declared here, for the test that the field reference shows each.
inline constexpr const json::Shape* kAllShapes[] = {
    &kConstraintsShape,
    &kOperationShape,
    &kPlanShape,
    &kExactConstraintsShape,
    &kExactOperationShape,
    &kExactPlanShape,
    &kSpanShape,
    &kProjectShape,
    &kSentenceShape,
    &kMoveShape,
    &kLabelShape,
    &kDeltaShape,
    &kTextRangeShape,
    &kTopicShape,
    &kIntentPlanShape,
    &story::kClipShape,
    &story::kRecommendedShape,
    &story::kPhaseShape,
    &story::kPlanSlotShape,
    &story::kStoryPlanShape,
    &story::kThemeShape,
    &story::kCheckRecordShape,
    &story::kIntegrityReportShape,
    &story::kBriefShape,
};

}  // namespace orvex::model
