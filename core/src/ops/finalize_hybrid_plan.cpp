// finalize_hybrid_plan: the last step before a hybrid plan is applied.
#include "ops/finalize_hybrid_plan.h"

#include <algorithm>
#include <string>
#include <vector>

#include "json/convert.h"
#include "model/keep_plan.h"
#include "model/raw_ids.h"
#include "regex/pattern.h"
#include "text/unicode.h"

namespace orvex::ops {
namespace {

using model::IdBits;
using model::IdList;
using model::IdNum;
using model::IdTable;

bool asks_conclusion_first(std::string_view utterance) {
  static const regex::Pattern kConclusionFirst{
      R"((?i)(?:结论提前|先说结论|先给结论|takeaway first|conclusion first|lead with (?:the )?(?:conclusion|takeaway)|先讲结论|先放结论))"};
  return kConclusionFirst.is_match(text::collapse_whitespace(utterance));
}

bool reads_as_conclusion(std::string_view span_text) {
  static const regex::Pattern kConclusionWord{
      R"((?i)结论|因此|所以|总之|总结|independence|therefore|in conclusion|takeaway|归根结底|控股|ownership)"};
  return kConclusionWord.is_match(text::collapse_whitespace(span_text));
}

// The span to open with: the first claim seed, then the first kept id, whose text
// reads as a conclusion; else the first claim seed, else the last kept id. Each
// distinct id is read once, however often the lists repeat it.
std::optional<IdNum> choose_conclusion(const model::SpanTexts& spans, const IdList& keep,
                                       const IdList& claim_seeds) {
  IdBits checked;
  for (const IdList* candidates : {&claim_seeds, &keep}) {
    for (IdNum id : *candidates) {
      if (checked.insert(id) && reads_as_conclusion(spans.text(id))) return id;
    }
  }
  if (!claim_seeds.empty()) return claim_seeds.front();
  if (!keep.empty()) return keep.back();
  return std::nullopt;
}

// Returns the plan restructured to open with the conclusion span: moved to the
// front, labelled takeaway, pinned and kept, after the keep filter for `keep`
// (whose surviving operations are `survivors`); without a conclusion span, or
// for a plan that is no object, the filtered plan.
json::Value conclusion_first(IdTable& table, const model::SpanTexts& spans, const json::Raw& plan,
                             const std::vector<model::Survivor>& survivors, const IdList& keep,
                             const IdList& claim_seeds) {
  using model::OpName;
  const std::optional<IdNum> chosen = choose_conclusion(spans, keep, claim_seeds);
  if (!chosen || !plan.is_object()) {
    json::Array operations;
    operations.push_back(model::id_list_op("keep", table, keep));
    for (const model::Survivor& s : survivors) operations.push_back(s.operation.passed());
    return model::with_operations(plan, std::move(operations));
  }
  const IdNum conclusion = *chosen;
  const std::string_view conclusion_text = table.text(conclusion);
  const model::PlanParts parts = model::read_plan_parts(plan);

  IdList kept = keep;
  if (std::find(kept.begin(), kept.end(), conclusion) == kept.end()) kept.push_back(conclusion);

  json::Array operations;
  operations.push_back(model::id_list_op("keep", table, kept));
  operations.push_back(model::move_op(0, conclusion_text));
  operations.push_back(model::label_op("takeaway", conclusion_text));
  operations.push_back(model::id_list_op("pin", table, {conclusion}));
  for (const model::Survivor& s : survivors) {
    if (s.name != OpName::Pin && s.name != OpName::Move) operations.push_back(s.operation.passed());
  }

  IdList must_keep = model::intern_raw_list(table, parts.constraints.member("must_keep_span_ids"));
  must_keep.push_back(conclusion);
  json::Object constraints = json::passed_members(parts.constraints);
  constraints.set("preserve_order", "story");
  constraints.set("must_keep_span_ids",
                  model::id_array(table, model::first_occurrences(must_keep)));

  json::Value goal = parts.goal.present() && !parts.goal.is_null() ? parts.goal.passed()
                                                                   : json::Value("directed_story");
  std::string rationale = model::collapse_and_cut(
      std::string(model::rationale_of(parts)) + " \u00B7 hybrid:conclusion_first",
      model::kRationaleChars);
  json::Object out = json::passed_members(plan);
  out.set("strategy", "directed_story");
  out.set("goal", std::move(goal));
  out.set("constraints", std::move(constraints));
  out.set("operations", std::move(operations));
  out.set("rationale_short", std::move(rationale));
  return out;
}

}  // namespace

Outcome finalize_hybrid_plan(const FinalizeHybridPlanRequest& request) {
  IdTable table;
  // Sized once for every id interned below: it never regrows.
  table.reserve(request.plan.string_values_bound() + request.claim_seed_ids.string_values_bound());
  const IdList claim_seeds = model::intern_raw_list(table, request.claim_seed_ids);

  const model::PlanIds plan_ids = model::read_plan_ids(table, request.plan);
  // Built once every id whose text is read is in the table.
  const model::SpanTexts spans(table, request.project);
  IdList clean;
  size_t dropped = 0;
  for (IdNum id : plan_ids.keep) {
    if (model::is_promotional(spans.text(id))) {
      ++dropped;
    } else {
      clean.push_back(id);
    }
  }
  // Never finalize to an empty edit: when everything reads as promotion, keep the first span.
  const IdList keep =
      !plan_ids.keep.empty() && clean.empty() ? IdList{plan_ids.keep.front()} : clean;
  IdBits keep_set;
  for (IdNum id : keep) keep_set.insert(id);

  std::vector<std::string> warnings;
  if (dropped > 0) warnings.push_back("hybrid_drop_promo:" + std::to_string(dropped));

  json::Value result_plan;
  if (asks_conclusion_first(request.utterance)) {
    const std::vector<model::Survivor> survivors = model::surviving_operations(plan_ids, keep_set);
    result_plan = conclusion_first(table, spans, request.plan, survivors, keep, claim_seeds);
    warnings.push_back("hybrid_conclusion_first");
  } else {
    result_plan = model::apply_keep_filter(request.plan, table, plan_ids, keep, keep_set);
  }

  json::Object result;
  result.set("droppedPromo", json::Value(static_cast<uint64_t>(dropped)));
  result.set("plan", std::move(result_plan));
  result.set("warnings", json::string_array(warnings));
  return result;
}

}  // namespace orvex::ops
