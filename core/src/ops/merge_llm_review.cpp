// merge_llm_review: merges a language model's full plan into the rule plan: its
// choices in the rule plan's order, settings by fixed precedence.
#include "ops/merge_llm_review.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/convert.h"
#include "model/keep_plan.h"
#include "model/raw_ids.h"

namespace orvex::ops {
namespace {

using model::IdBits;
using model::IdList;
using model::IdNum;
using model::IdTable;

constexpr size_t kMaxPinnedSeeds = 6;

// What the merge decided about the keep list.
struct KeepDecision {
  IdList ordered;  // the merged keeps in the rule plan's order, then the others by bytes
  IdList pinned;   // the claim seeds inside the pool, repeats kept
  IdBits merged_set;
  size_t llm_keep = 0;
  size_t merged_keep = 0;
  size_t pinned_added = 0;
  size_t dropped_out_of_pool = 0;
  std::vector<std::string> warnings;
};

// The model's keeps inside the pool (the rule keeps and the allowed ids), or the rule
// keeps when none is, plus the claim seeds of the pool that are missing.
KeepDecision decide_keeps(const IdTable& table, const model::PlanIds& rule,
                          const model::PlanIds& llm, const IdBits& allowed,
                          const IdList& claim_seeds) {
  KeepDecision d;
  auto in_pool = [&](IdNum id) { return rule.keep_set.contains(id) || allowed.contains(id); };
  for (IdNum id : claim_seeds) {
    if (in_pool(id)) d.pinned.push_back(id);
  }
  IdList merged;
  for (IdNum id : llm.keep) {
    if (in_pool(id)) {
      merged.push_back(id);
    } else {
      ++d.dropped_out_of_pool;
    }
  }
  if (merged.empty()) {
    d.warnings.push_back("hybrid_llm_empty_keep: using rule draft keeps");
    merged = rule.keep;
  }
  d.merged_set = model::bits_of(merged);
  for (IdNum id : d.pinned) {
    if (d.merged_set.insert(id)) {
      merged.push_back(id);
      ++d.pinned_added;
    }
  }
  if (d.pinned_added > 0) {
    d.warnings.push_back("hybrid_pin_claim_seeds:" + std::to_string(d.pinned_added));
  }
  // merged holds no id twice (keep lists are first occurrences and seeds join only
  // when absent). Every rule position sorts below the key of the ids outside the
  // rule list, which follow by bytes.
  d.ordered.reserve(merged.size());
  for (IdNum id : rule.keep) {
    if (d.merged_set.contains(id)) d.ordered.push_back(id);
  }
  // The others by bytes: each id's text is looked up once, not at every comparison.
  std::vector<std::pair<std::string_view, IdNum>> outside;
  for (IdNum id : merged) {
    if (!rule.keep_set.contains(id)) outside.emplace_back(table.text(id), id);
  }
  std::sort(outside.begin(), outside.end());
  for (const auto& [text, id] : outside) d.ordered.push_back(id);
  d.llm_keep = llm.keep.size();
  d.merged_keep = merged.size();
  return d;
}

// The merged plan's operations: the keep, the model's deletes of rule keeps, its
// labels and moves of merged keeps, and a pin of the first claim seeds.
json::Array merged_operations(const IdTable& table, const model::PlanIds& rule,
                              const model::PlanIds& llm, const KeepDecision& d,
                              const IdList& pinned_head) {
  using model::OpName;
  json::Array operations;
  operations.push_back(model::id_list_op("keep", table, d.ordered));
  std::string scratch;
  model::for_each_operation(llm, [&](const json::Raw& op, OpName name, std::span<const IdNum> ids) {
    bool take = false;
    if (name == OpName::Delete) {
      model::delete_list(op).for_each_element([&](const json::Raw& id) {
        if (take) return;
        const std::optional<IdNum> num = table.find(json::id_text(id, scratch));
        take = num && rule.keep_set.contains(*num);
      });
    } else if (name == OpName::Label || name == OpName::Move) {
      take = !ids.empty() && d.merged_set.contains(ids.front());
    }
    if (take) operations.push_back(op.passed());
  });
  if (!d.pinned.empty()) operations.push_back(model::id_list_op("pin", table, pinned_head));
  return operations;
}

// The rule plan's constraints with the model's members laid over them and the
// must-keep list extended by the pinned seeds; built in one pass, however the keys sort.
json::Object merged_constraints(IdTable& table, const model::PlanParts& rule,
                                const model::PlanParts& llm, const IdList& pinned_head) {
  IdList must_keep = model::intern_raw_list(table, rule.constraints.member("must_keep_span_ids"));
  must_keep.insert(must_keep.end(), pinned_head.begin(), pinned_head.end());
  std::vector<json::Member> members;
  for (const json::Raw* constraints : {&rule.constraints, &llm.constraints}) {
    constraints->for_each_member([&](std::string_view key, const json::Raw& value) {
      members.emplace_back(json::Key(key), value.passed());
    });
  }
  members.emplace_back("must_keep_span_ids",
                       model::id_array(table, model::first_occurrences(must_keep)));
  // A key given twice keeps its later value: the model's over the rule's, the list over both.
  return json::Object::from_members(std::move(members));
}

// Replaces the rule plan's settings in `out`: the model's strategy, goal and
// topics where it gives them, both plans' excluded topics, the rule's target
// duration first, the model's rationale first.
void merge_settings(IdTable& table, json::Object& out, const model::PlanParts& rule,
                    const model::PlanParts& llm) {
  if (llm.strategy.present() && !llm.strategy.is_null()) out.set("strategy", llm.strategy.passed());
  if (llm.goal.present() && !llm.goal.is_null()) out.set("goal", llm.goal.passed());
  if (llm.include_topics.is_array() && !llm.include_topics.empty_container()) {
    out.set("include_topics", llm.include_topics.passed());
  }

  IdList exclude = model::intern_raw_list(table, rule.exclude_topics);
  const IdList llm_exclude = model::intern_raw_list(table, llm.exclude_topics);
  exclude.insert(exclude.end(), llm_exclude.begin(), llm_exclude.end());
  out.set("exclude_topics", model::id_array(table, model::first_occurrences(exclude)));

  if (rule.target_duration.present() && !rule.target_duration.is_null()) {
    out.set("target_duration", rule.target_duration.passed());
  } else if (llm.target_duration.present()) {
    out.set("target_duration", llm.target_duration.passed());
  } else {
    out.set("target_duration", nullptr);
  }

  const std::string_view llm_rationale = model::rationale_of(llm);
  const std::string rationale =
      !llm_rationale.empty() ? std::string(llm_rationale)
                             : std::string(model::rationale_of(rule)) + " \u00B7 hybrid_review";
  out.set("rationale_short", model::collapse_and_cut(rationale, model::kRationaleChars));
}

}  // namespace

Outcome merge_llm_review(const MergeLlmReviewRequest& request) {
  IdTable table;
  // Sized once from the request: both plans name mostly the same spans, so the
  // larger one's strings bound the distinct ids well (the table grows past that).
  table.reserve(
      std::max({request.rule_plan.string_values_bound(), request.llm_plan.string_values_bound(),
                request.allowed_span_ids.string_values_bound()}));
  const IdBits allowed = model::bits_of(model::intern_raw_list(table, request.allowed_span_ids));
  const IdList claim_seeds = model::intern_raw_list(table, request.claim_seed_ids);

  const model::PlanIds rule = model::read_plan_ids(table, request.rule_plan);
  const model::PlanIds llm = model::read_plan_ids(table, request.llm_plan);
  const model::PlanParts rule_parts = model::read_plan_parts(request.rule_plan);
  const model::PlanParts llm_parts = model::read_plan_parts(request.llm_plan);

  KeepDecision d = decide_keeps(table, rule, llm, allowed, claim_seeds);
  const IdList pinned_head(
      d.pinned.begin(),
      d.pinned.begin() + static_cast<std::ptrdiff_t>(std::min(d.pinned.size(), kMaxPinnedSeeds)));
  json::Array operations = merged_operations(table, rule, llm, d, pinned_head);

  json::Value plan = request.rule_plan.passed();
  if (request.rule_plan.is_object()) {
    json::Object out = json::passed_members(request.rule_plan);
    merge_settings(table, out, rule_parts, llm_parts);
    out.set("constraints", merged_constraints(table, rule_parts, llm_parts, pinned_head));
    out.set("operations", std::move(operations));
    plan = std::move(out);
  }

  json::Object debug;
  debug.set("droppedOutOfPool", json::Value(static_cast<uint64_t>(d.dropped_out_of_pool)));
  debug.set("llmKeep", json::Value(static_cast<uint64_t>(d.llm_keep)));
  debug.set("mergedKeep", json::Value(static_cast<uint64_t>(d.merged_keep)));
  debug.set("pinnedClaimSeeds", json::Value(static_cast<uint64_t>(d.pinned_added)));
  debug.set("ruleKeep", json::Value(static_cast<uint64_t>(rule.keep.size())));

  json::Object result;
  result.set("debug", std::move(debug));
  result.set("plan", std::move(plan));
  result.set("warnings", json::string_array(d.warnings));
  return result;
}

}  // namespace orvex::ops
