// merge_llm_review: merges a language model's full plan into the rule plan: its
// choices in the rule plan's order, settings by fixed precedence.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/lenient.h"
#include "model/keep_plan.h"
#include "ops/hybrid_keep.h"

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
json::Array merged_operations(const IdTable& table, json::Value& llm_plan,
                              const model::PlanIds& rule, const model::PlanIds& llm,
                              const KeepDecision& d, const IdList& pinned_head) {
  json::Array operations;
  operations.push_back(model::id_list_op("keep", table, d.ordered));
  if (json::Value* source = llm_plan.get("operations"); source != nullptr && source->is_array()) {
    model::for_each_operation(
        source->as_array(), llm,
        [&](json::Value& op, std::string_view name, std::span<const IdNum> ids) {
          bool take = false;
          if (name == "delete") {
            const json::Value* list = op.get("span_ids");
            if (list != nullptr && list->is_array()) {
              take = std::any_of(list->as_array().begin(), list->as_array().end(),
                                 [&](const json::Value& id) {
                                   const std::optional<IdNum> num = table.find_value(id);
                                   return num && rule.keep_set.contains(*num);
                                 });
            }
          } else if (name == "label" || name == "move") {
            take = !ids.empty() && d.merged_set.contains(ids.front());
          }
          if (take) operations.push_back(std::move(op));
        });
  }
  if (!d.pinned.empty()) operations.push_back(model::id_list_op("pin", table, pinned_head));
  return operations;
}

// The rule plan's constraints with the model's members laid over them and the
// must-keep list extended by the pinned seeds; built in one pass, however the keys sort.
json::Object merged_constraints(IdTable& table, json::Value& plan, const json::Value& llm_plan,
                                const IdList& pinned_head) {
  IdList must_keep = model::intern_list(table, plan.at_pointer("/constraints/must_keep_span_ids"));
  must_keep.insert(must_keep.end(), pinned_head.begin(), pinned_head.end());
  std::vector<json::Member> members;
  if (json::Value* rule = plan.get("constraints"); rule != nullptr && rule->is_object()) {
    members = rule->as_object().take_members();
  }
  if (const json::Value* llm = llm_plan.get("constraints"); llm != nullptr && llm->is_object()) {
    members.insert(members.end(), llm->as_object().begin(), llm->as_object().end());
  }
  members.emplace_back("must_keep_span_ids",
                       model::id_array(table, model::first_occurrences(must_keep)));
  // A key given twice keeps its later value: the model's over the rule's, the list over both.
  return json::Object::from_members(std::move(members));
}

// Replaces the rule plan's settings: the model's strategy, goal and topics where it
// gives them, both plans' excluded topics, the rule's target duration first, the
// model's rationale first.
void merge_settings(IdTable& table, json::Value& plan, const json::Value& llm_plan) {
  json::Object& out = plan.as_object();
  // Each rule member is read from the plan just before it is replaced (a set may move the others).
  if (const json::Value* strategy = llm_plan.get("strategy");
      strategy != nullptr && !strategy->is_null()) {
    out.set("strategy", *strategy);
  }
  if (const json::Value* goal = llm_plan.get("goal"); goal != nullptr && !goal->is_null()) {
    out.set("goal", *goal);
  }
  if (const json::Value* topics = llm_plan.get("include_topics");
      topics != nullptr && topics->is_array() && !topics->as_array().empty()) {
    out.set("include_topics", *topics);
  }

  IdList exclude = model::intern_list(table, plan.get("exclude_topics"));
  const IdList llm_exclude = model::intern_list(table, llm_plan.get("exclude_topics"));
  exclude.insert(exclude.end(), llm_exclude.begin(), llm_exclude.end());
  out.set("exclude_topics", model::id_array(table, model::first_occurrences(exclude)));

  const json::Value* rule_target = plan.get("target_duration");
  const json::Value* llm_target = llm_plan.get("target_duration");
  if (rule_target != nullptr && !rule_target->is_null()) {
    out.set("target_duration", *rule_target);
  } else if (llm_target != nullptr) {
    out.set("target_duration", *llm_target);
  } else {
    out.set("target_duration", nullptr);
  }

  const std::string_view llm_rationale = json::string_member(&llm_plan, "rationale_short");
  const std::string rationale =
      !llm_rationale.empty()
          ? std::string(llm_rationale)
          : std::string(json::string_member(&plan, "rationale_short")) + " \u00B7 hybrid_review";
  out.set("rationale_short", model::collapse_and_cut(rationale, model::kRationaleChars));
}

}  // namespace

Outcome merge_llm_review(json::Object&& request) {
  IdTable table;
  // The merged plan is the rule plan with members replaced: it is taken, not copied.
  json::Value plan = json::take_member(request, "rule_plan");
  json::Value llm_plan = json::take_member(request, "llm_plan");
  const IdBits allowed =
      model::bits_of(model::intern_list(table, request.find("allowed_span_ids")));
  const IdList claim_seeds = model::intern_list(table, request.find("claim_seed_ids"));

  const model::PlanIds rule = model::read_plan_ids(table, plan);
  // Replaced at the end whenever the plan is an object; its ids are in `rule` now.
  if (plan.is_object()) plan.as_object().erase("operations");
  const model::PlanIds llm = model::read_plan_ids(table, llm_plan);

  KeepDecision d = decide_keeps(table, rule, llm, allowed, claim_seeds);
  const IdList pinned_head(
      d.pinned.begin(),
      d.pinned.begin() + static_cast<std::ptrdiff_t>(std::min(d.pinned.size(), kMaxPinnedSeeds)));
  json::Array operations = merged_operations(table, llm_plan, rule, llm, d, pinned_head);

  if (plan.is_object()) {
    merge_settings(table, plan, llm_plan);
    json::Object constraints = merged_constraints(table, plan, llm_plan, pinned_head);
    plan.as_object().set("constraints", std::move(constraints));
    plan.as_object().set("operations", std::move(operations));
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
  return Outcome::ok(std::move(result));
}

}  // namespace orvex::ops
