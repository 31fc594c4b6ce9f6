/*
 * Reconciles span-keeping edit plans made by rules and by a model into one JSON plan.
 * finalize_hybrid_plan drops promotional keeps and may put a conclusion first.
 * accept_reviewed_keep chooses between a reviewed plan and the rule plan by their claim-seed hits.
 * apply_llm_delta applies guarded deletions, a move and labels to the rule plan. merge_llm_review
 * merges a model plan's keeps into the rule plan's pool. Each takes its request by rvalue and
 * moves plans out with take_member, so a reference from member() to the same key is read before
 * that take. Each path returns Outcome::ok with the plan and warning strings naming what was done.
 */
#include "ops/hybrid_keep.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "model/promotional.h"
#include "regex/pattern.h"

namespace orvex::ops {
namespace {

// Longest rationale_short kept, passed to collapse_and_cut wherever a rationale is written.
constexpr size_t kRationaleChars = 200;
// Only this many claim seeds go into the pin operation and into must_keep_span_ids in
// merge_llm_review, though every seed in the pool joins the keep list.
constexpr size_t kMaxPinnedSeeds = 6;
// Only the first twelve request tokens are checked against a span's text.
constexpr size_t kMaxRequestTokens = 12;
// A span with fewer visible characters than this is short, and a short span may be deleted even
// when it does not read as promotion.
constexpr size_t kShortSpanChars = 10;

// Lives at namespace scope, so the reference member() returns for an absent key stays valid after
// the call.
const json::Value kNull;

// The request member `key`, or JSON null when it is absent.
const json::Value& member(const json::Object& request, std::string_view key) {
  const json::Value* v = request.find(key);
  return v != nullptr ? *v : kNull;
}

// Moves the request member `key` out (the operation owns its request), or JSON null when absent.
json::Value take_member(json::Object& request, std::string_view key) {
  // The request keeps a moved-from value under `key`, so any earlier member() reference to it must
  // not be read afterwards.
  json::Value* v = request.find(key);
  return v != nullptr ? std::move(*v) : json::Value();
}

std::string string_or_empty(const json::Value* v) {
  return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
}

json::Value count(size_t n) {
  return json::Value(static_cast<uint64_t>(n));
}

// Builds {"op": name, "span_ids": [...]}, the shape of the keep, pin and delete operations.
json::Value id_list_op(const char* name, const IdList& ids) {
  json::Object op;
  op.set("op", name);
  op.set("span_ids", id_array(ids));
  return op;
}

json::Value move_op(int64_t position, std::string_view id) {
  json::Object op;
  op.set("op", "move");
  op.set("position", json::Value::integer(position));
  op.set("span_id", id);
  return op;
}

json::Value label_op(std::string_view role, std::string_view id) {
  json::Object op;
  op.set("op", "label");
  op.set("role", role);
  op.set("span_id", id);
  return op;
}

// The span id of an operation-like object: `span_id`, else `spanId`; false when neither.
bool span_id_or_alias(const json::Value& object, std::string* id) {
  // span_id wins when both spellings are present; `id` is left untouched when the answer is false.
  const json::Value* v = object.get("span_id");
  if (v == nullptr) v = object.get("spanId");
  if (v == nullptr) return false;
  *id = value_to_id(*v);
  return true;
}

// --- finalize_hybrid_plan ---------------------------------------------------

bool asks_conclusion_first(std::string_view utterance) {
  static const regex::Pattern kConclusionFirst{
      R"((?i)(?:结论提前|先说结论|先给结论|takeaway first|conclusion first|lead with (?:the )?(?:conclusion|takeaway)|先讲结论|先放结论))"};
  // White space is collapsed first, so a phrase split over a line break or a double space still
  // matches.
  return kConclusionFirst.is_match(collapse_whitespace(utterance));
}

bool reads_as_conclusion(std::string_view span_text) {
  static const regex::Pattern kConclusionWord{
      R"((?i)结论|因此|所以|总之|总结|independence|therefore|in conclusion|takeaway|归根结底|控股|ownership)"};
  return kConclusionWord.is_match(collapse_whitespace(span_text));
}

// --- apply_llm_delta --------------------------------------------------------

// The words of the user's request that a span must not mention to be deleted:
// CJK-led product words on the request as written, then Latin words of four
// letters or more on its lower-cased form.
std::vector<std::string> request_tokens(const std::string& request) {
  // Two to eight CJK ideographs followed by four or more Latin letters. For "保留演示部分demos" this
  // yields "演示部分demos", and the Latin pass then adds "demos". These are matched on the text as
  // written, since mentions_request_keyword lower-cases both sides anyway.
  static const regex::Pattern kMixedToken{R"([\u{4e00}-\u{9fff}]{2,8}[a-zA-Z]{4,})"};
  static const regex::Pattern kLatinWord{R"([a-zA-Z]{4,})"};
  std::vector<std::string> tokens;
  for (const regex::Match& m : kMixedToken.find_all(request)) {
    tokens.emplace_back(request.substr(m.start(), m.end() - m.start()));
  }
  const std::string lowered = text::to_lower(request);
  for (const regex::Match& m : kLatinWord.find_all(lowered)) {
    tokens.emplace_back(lowered.substr(m.start(), m.end() - m.start()));
  }
  return tokens;
}

bool mentions_request_keyword(const std::vector<std::string>& tokens, std::string_view span_text) {
  const std::string lowered = text::to_lower(span_text);
  // Mixed tokens are appended before Latin words, so they use up the twelve first.
  const size_t n = std::min(tokens.size(), kMaxRequestTokens);
  for (size_t i = 0; i < n; ++i) {
    // Plain substring search: the token "keep" also matches "keeper".
    if (lowered.find(text::to_lower(tokens[i])) != std::string::npos) return true;
  }
  return false;
}

bool is_short_span(std::string_view text) {
  size_t visible = 0;
  // next_scalar advances `i` past each scalar, so multi-byte characters count once.
  for (size_t i = 0; i < text.size();) {
    if (!text::is_white_space(text::next_scalar(text, i))) ++visible;
  }
  return visible < kShortSpanChars;
}

// The requested deletions: `delete_span_ids`, or `deleteSpanIds` only when the first is absent.
const json::Array* deletion_list(const json::Value& delta) {
  const json::Value* list = delta.get("delete_span_ids");
  if (list == nullptr) list = delta.get("deleteSpanIds");
  // deleteSpanIds is read only when delete_span_ids is missing entirely; a present but non-array
  // delete_span_ids gives nullptr instead.
  return list != nullptr && list->is_array() ? &list->as_array() : nullptr;
}

// --- merge_llm_review -------------------------------------------------------

IdList first_n(const IdList& ids, size_t n) {
  // The min clamps `n`, so asking for more than there are returns the whole list.
  return IdList(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(std::min(n, ids.size())));
}

void append_ids_of(const json::Value* list, IdList& out) {
  // An absent or non-array list adds nothing, with no warning.
  if (list == nullptr || !list->is_array()) return;
  for (const json::Value& id : list->as_array()) out.push_back(value_to_id(id));
}

}  // namespace

// Picks the conclusion span in this order: the first claim seed whose text reads as a conclusion,
// then the first such keep, then the first claim seed, then the last keep. With none of these, the
// plan comes back unchanged. The new keep, move-to-0, takeaway label and pin operations lead the
// list. Old pin, move and keep operations are dropped, and compress and label operations survive
// only for kept spans.
json::Value conclusion_first_restructure(const json::Value& project, json::Value plan,
                                         const IdList& keep, const IdList& claim_seeds) {
  const SpanIndex index = span_text_index(project);

  std::string conclusion;
  bool found = false;
  for (const IdList* candidates : {&claim_seeds, &keep}) {
    for (const Id& id : *candidates) {
      if (reads_as_conclusion(span_text(index, id))) {
        conclusion = id;
        found = true;
        break;
      }
    }
    if (found) break;
  }
  if (!found) {
    if (!claim_seeds.empty()) {
      conclusion = claim_seeds.front();
    } else if (!keep.empty()) {
      conclusion = keep.back();
    } else {
      // This return comes before the object check, so even a non-object plan returns here
      // untouched.
      return plan;
    }
  }
  if (!plan.is_object()) return plan;

  IdList kept = keep;
  // A conclusion taken from the claim seeds may be absent from keep; it is appended so the keep
  // operation holds it.
  if (std::find(kept.begin(), kept.end(), conclusion) == kept.end()) kept.push_back(conclusion);
  const IdSet kept_set = id_set(kept);

  json::Array operations;
  operations.push_back(id_list_op("keep", kept));
  operations.push_back(move_op(0, conclusion));
  operations.push_back(label_op("takeaway", conclusion));
  operations.push_back(id_list_op("pin", {conclusion}));
  // The plan is our own copy: surviving operations and old members move into the result.
  if (json::Value* source = plan.get("operations"); source != nullptr && source->is_array()) {
    for (json::Value& op : source->as_array()) {
      std::string_view name = op_name(op);
      if (name == "pin" || name == "move" || name == "keep") continue;
      if (name == "compress" || name == "label") {
        const json::Value* id = op.get("span_id");
        if (id == nullptr || !kept_set.contains(value_to_id(*id))) continue;
      }
      operations.push_back(std::move(op));
    }
  }

  IdList must_keep;
  // The old must-keep ids come first, the conclusion is added, and repeats are removed.
  append_ids_of(plan.at_pointer("/constraints/must_keep_span_ids"), must_keep);
  must_keep.push_back(conclusion);

  json::Value* old_constraints = plan.get("constraints");
  json::Object constraints = old_constraints != nullptr && old_constraints->is_object()
                                 ? std::move(old_constraints->as_object())
                                 : json::Object();
  constraints.set("preserve_order", "story");
  constraints.set("must_keep_span_ids", id_array(without_duplicates(must_keep)));

  // Read before the members are replaced: setting one may move the others.
  json::Value* old_goal = plan.get("goal");
  json::Value goal = old_goal != nullptr && !old_goal->is_null() ? std::move(*old_goal)
                                                                 : json::Value("directed_story");
  std::string rationale = collapse_and_cut(
      string_or_empty(plan.get("rationale_short")) + " \u00B7 hybrid:conclusion_first",
      kRationaleChars);
  json::Object& out = plan.as_object();
  out.set("strategy", "directed_story");
  out.set("goal", std::move(goal));
  out.set("constraints", std::move(constraints));
  out.set("operations", std::move(operations));
  out.set("rationale_short", std::move(rationale));
  return plan;
}

Outcome finalize_hybrid_plan(json::Object&& request) {
  const json::Value& project = member(request, "project");
  const json::Value& plan = member(request, "plan");
  const std::string utterance = string_or_empty(request.find("utterance"));
  const IdList claim_seeds = request_id_list(request, "claim_seed_ids");

  const IdList ids = plan_keep_ids(plan);
  const SpanIndex index = span_text_index(project);
  IdList clean;
  size_t dropped = 0;
  for (const Id& id : ids) {
    if (is_promotional(span_text(index, id))) {
      ++dropped;
    } else {
      clean.push_back(id);
    }
  }
  // Never finalize to an empty edit: when everything reads as promotion, keep the first span.
  const IdList keep = !ids.empty() && clean.empty() ? IdList{ids.front()} : clean;

  std::vector<std::string> warnings;
  if (dropped > 0) warnings.push_back("hybrid_drop_promo:" + std::to_string(dropped));

  // The plan is read through `plan` above and only then moved out, so that reference is not used
  // after this line.
  json::Value result_plan = apply_keep_filter(take_member(request, "plan"), keep);
  if (asks_conclusion_first(utterance)) {
    // The restructure sees the filtered keep list, so a dropped promotional span cannot be chosen
    // as the conclusion.
    result_plan = conclusion_first_restructure(project, std::move(result_plan), keep, claim_seeds);
    warnings.push_back("hybrid_conclusion_first");
  }

  json::Object result;
  result.set("droppedPromo", count(dropped));
  result.set("plan", std::move(result_plan));
  result.set("warnings", json::string_array(warnings));
  return Outcome::ok(std::move(result));
}

Outcome accept_reviewed_keep(json::Object&& request) {
  const json::Value& reviewed_plan = member(request, "reviewed_plan");
  const json::Value& rule_plan = member(request, "rule_plan");
  const IdList claim_list = request_id_list(request, "claim_seed_ids");
  const IdList hit_list = request_id_list(request, "retrieve_hit_ids");
  const IdSet claims = id_set(claim_list);
  const IdSet hits = id_set(hit_list);

  IdSet reviewed_set;  // grows into the set of the merged keeps below
  // reviewed_set is filled with the reviewed keeps here and grows at the merge below.
  const IdList reviewed = plan_keep_ids(reviewed_plan, reviewed_set);
  // Only the rule keeps that are claim seeds count below.
  const IdList rule_claims = plan_keep_ids_among(rule_plan, claims);
  auto count_in = [](const IdList& ids, const IdSet& set) {
    return static_cast<size_t>(std::count_if(
        ids.begin(), ids.end(), [&](std::string_view id) { return set.contains(id); }));
  };
  const size_t reviewed_claim_hits = count_in(reviewed, claims);
  const size_t rule_claim_hits = rule_claims.size();
  const size_t retrieve_overlap = count_in(reviewed, hits);

  json::Object debug;
  debug.set("retrieveOverlap", count(retrieve_overlap));
  debug.set("reviewedClaimHits", count(reviewed_claim_hits));
  debug.set("ruleClaimHits", count(rule_claim_hits));

  bool accepted = true;
  std::string source = "reviewed";
  json::Value plan;
  std::vector<std::string> warnings;
  // The rule plan keeps claim seeds but the reviewed plan keeps none: the rule plan is returned
  // and accepted is false.
  if (rule_claim_hits > 0 && reviewed_claim_hits == 0) {
    accepted = false;
    source = "rule_fallback";
    plan = take_member(request, "rule_plan");
    warnings.push_back("hybrid_e5_accept:claim_zero_fallback_rule");
  } else {
    IdList missing;
    for (const Id& id : rule_claims) {
      if (!reviewed_set.contains(id)) missing.push_back(id);
    }
    // With rule claims [c1, c2] and reviewed keeps [a, c1], missing is [c2] and merged is [a, c1,
    // c2], warning "claim_merge:1". When the reviewed plan has no claim hits and the rule plan has
    // none either, the reviewed plan passes through unchanged.
    if (!missing.empty() && reviewed_claim_hits > 0) {
      // Free of repeats already: the reviewed keeps are, and missing ids are rule keeps not among
      // them.
      IdList merged = reviewed;
      merged.insert(merged.end(), missing.begin(), missing.end());
      // The set is extended so it matches merged before both are handed to apply_keep_filter.
      for (size_t i = reviewed.size(); i < merged.size(); ++i) reviewed_set.insert(merged[i]);
      source = "claim_merge";
      plan = apply_keep_filter(take_member(request, "reviewed_plan"), merged, reviewed_set);
      warnings.push_back("hybrid_e5_accept:claim_merge:" + std::to_string(missing.size()));
    } else {
      plan = take_member(request, "reviewed_plan");
    }
  }

  json::Object result;
  result.set("accepted", accepted);
  result.set("debug", std::move(debug));
  result.set("plan", std::move(plan));
  result.set("source", source);
  result.set("warnings", json::string_array(warnings));
  return Outcome::ok(std::move(result));
}

Outcome apply_llm_delta(json::Object&& request) {
  const json::Value& rule_plan = member(request, "rule_plan");
  const json::Value& delta = member(request, "delta");
  const json::Value& project = member(request, "project");
  const IdList claim_list = request_id_list(request, "claim_seed_ids");
  const IdSet claims = id_set(claim_list);
  const std::string utterance = collapse_whitespace(string_or_empty(request.find("utterance")));

  IdSet kept;
  const IdList rule = plan_keep_ids(rule_plan, kept);
  const SpanIndex index = span_text_index(project);
  std::vector<std::string> warnings;
  IdList deleted;

  // At most half of the rule keeps may go, but two are always allowed.
  const size_t cap = std::max<size_t>(2, rule.size() / 2);
  const std::vector<std::string> tokens =
      utterance.empty() ? std::vector<std::string>() : request_tokens(utterance);
  if (const json::Array* deletions = deletion_list(delta)) {
    for (const json::Value& element : *deletions) {
      const std::string id = value_to_id(element);
      // Ids that are not rule keeps are skipped silently. A repeated id is also skipped, because
      // its first deletion has already erased it from kept.
      if (kept.empty() || !kept.contains(id)) continue;
      if (claims.contains(id)) {
        warnings.push_back("delta_skip_delete_claim:" + id);
        continue;
      }
      const std::string text = collapse_whitespace(span_text(index, id));
      const bool promotional = is_promotional(text);
      // The guards run in order: claim seeds, then non-promotional text mentioning a request word,
      // then long non-promotional text. Only a candidate that passes all three reaches the cap.
      if (!utterance.empty() && !text.empty() && !promotional && !tokens.empty() &&
          mentions_request_keyword(tokens, text)) {
        warnings.push_back("delta_skip_delete_claim_text:" + id);
        continue;
      }
      if (!promotional && !is_short_span(text)) {
        warnings.push_back("delta_skip_delete_non_promo:" + id);
        continue;
      }
      // The break ends the loop, so later candidates get no warning of their own.
      if (deleted.size() >= cap) {
        warnings.push_back("delta_delete_cap");
        break;
      }
      kept.erase(id);
      deleted.push_back(id);
    }
  }

  // Reachable because the cap is at least two: a rule plan of two keeps can lose both. The rule
  // plan then comes back whole, with an empty deleted list.
  if (kept.empty() && !rule.empty()) {
    warnings.push_back("delta_empty_keep_fallback_rule");
    json::Object result;
    result.set("deleted", json::Array());
    result.set("plan", take_member(request, "rule_plan"));
    result.set("warnings", json::string_array(warnings));
    return Outcome::ok(std::move(result));
  }

  IdList keep;
  // Iterating rule rather than the set keeps the rule plan's order.
  for (const Id& id : rule) {
    if (kept.contains(id)) keep.push_back(id);
  }
  json::Value plan = apply_keep_filter(take_member(request, "rule_plan"), keep);

  json::Array operations;
  if (json::Value* source = plan.get("operations"); source != nullptr && source->is_array()) {
    for (json::Value& op : source->as_array()) {
      std::string_view name = op_name(op);
      // Earlier move and delete operations are dropped, and this call's deletions replace them as
      // one delete operation.
      if (name != "move" && name != "delete") operations.push_back(std::move(op));
    }
  }
  if (!deleted.empty()) {
    operations.push_back(id_list_op("delete", deleted));
    warnings.push_back("delta_delete:" + std::to_string(deleted.size()));
  }

  if (const json::Value* move = delta.get("move"); move != nullptr && move->is_object()) {
    std::string id;
    if (span_id_or_alias(*move, &id) && !kept.empty() && kept.contains(id)) {
      int64_t position = 0;
      const json::Value* given = move->get("position");
      // A missing position, or one that does not fit int64, becomes 0.
      if (given == nullptr || !given->fits_i64(&position)) position = 0;
      // Inserted at the front, so the move comes before every other operation.
      operations.insert(operations.begin(), move_op(position, id));
      warnings.push_back("delta_move");
    }
  }

  if (const json::Value* labels = delta.get("labels"); labels != nullptr && labels->is_array()) {
    for (const json::Value& label : labels->as_array()) {
      if (!label.is_object()) continue;
      std::string id;
      // The return value is not checked; an id that stays empty is caught by the test below.
      span_id_or_alias(label, &id);
      const json::Value* role = label.get("role");
      if (id.empty() || role == nullptr || !role->is_string() || role->as_string().empty())
        continue;
      if (kept.empty() || !kept.contains(id)) continue;
      operations.push_back(label_op(role->as_string(), id));
    }
  }

  // The delta's rationale wins when it is not empty after collapsing.
  std::string rationale = collapse_whitespace(string_or_empty(delta.get("rationale_short")));
  if (rationale.empty()) {
    rationale = string_or_empty(plan.get("rationale_short")) + " \u00B7 delta_revise";
  }
  rationale = collapse_and_cut(rationale, kRationaleChars);

  // When the plan is not an object, the built operations and rationale are discarded, yet deleted
  // still lists the ids.
  if (plan.is_object()) {
    plan.as_object().set("operations", std::move(operations));
    plan.as_object().set("rationale_short", rationale);
  }

  json::Object result;
  result.set("deleted", id_array(deleted));
  result.set("plan", std::move(plan));
  result.set("warnings", json::string_array(warnings));
  return Outcome::ok(std::move(result));
}

Outcome merge_llm_review(json::Object&& request) {
  // The merged plan is the rule plan with members replaced: it is taken, not copied.
  json::Value plan = take_member(request, "rule_plan");
  json::Value llm_plan = take_member(request, "llm_plan");
  const IdList allowed = request_id_list(request, "allowed_span_ids");
  const IdList claim_seeds = request_id_list(request, "claim_seed_ids");

  IdSet rule_set;
  const IdList rule = plan_keep_ids(plan, rule_set);
  // Replaced at the end whenever the plan is an object; its ids are in `rule` now.
  if (plan.is_object()) plan.as_object().erase("operations");
  const IdList llm = plan_keep_ids(llm_plan);
  const IdSet allowed_set = id_set(allowed);
  // An id is in the pool when it is a rule keep or listed in allowed_span_ids.
  auto in_pool = [&](std::string_view id) {
    return rule_set.contains(id) || allowed_set.contains(id);
  };

  IdList pinned;
  for (const Id& id : claim_seeds) {
    if (in_pool(id)) pinned.push_back(id);
  }
  IdList merged;
  size_t dropped_out_of_pool = 0;
  for (const Id& id : llm) {
    if (in_pool(id)) {
      merged.push_back(id);
    } else {
      ++dropped_out_of_pool;
    }
  }

  std::vector<std::string> warnings;
  if (merged.empty()) {
    warnings.push_back("hybrid_llm_empty_keep: using rule draft keeps");
    merged = rule;
  }
  // The set views merged's strings (and the seeds'): reserved, merged never moves them.
  merged.reserve(merged.size() + pinned.size());
  IdSet merged_set = id_set(merged);
  size_t pinned_added = 0;
  for (const Id& id : pinned) {
    // insert reports whether the id was new, so seeds already kept are neither appended nor
    // counted.
    if (merged_set.insert(id)) {
      merged.push_back(id);
      ++pinned_added;
    }
  }
  if (pinned_added > 0)
    warnings.push_back("hybrid_pin_claim_seeds:" + std::to_string(pinned_added));
  // merged holds no id twice (the plans' keep lists are free of repeats and seeds
  // join only when absent). In the rule plan's order: every rule position lies
  // below the key of the ids outside the rule list, which follow by bytes.
  IdList ordered;
  ordered.reserve(merged.size());
  for (const Id& id : rule) {
    if (merged_set.contains(id)) ordered.push_back(id);
  }
  const auto outside = static_cast<std::ptrdiff_t>(ordered.size());
  for (const Id& id : merged) {
    if (!rule_set.contains(id)) ordered.push_back(id);
  }
  // With rule [r1, r2, r3] and merged [x, r3, b, r1], ordered is [r1, r3, b, x].
  std::sort(ordered.begin() + outside, ordered.end());
  const IdList pinned_head = first_n(pinned, kMaxPinnedSeeds);

  json::Array operations;
  operations.push_back(id_list_op("keep", ordered));
  if (json::Value* source = llm_plan.get("operations"); source != nullptr && source->is_array()) {
    for (json::Value& op : source->as_array()) {
      std::string_view name = op_name(op);
      bool take = false;
      // A delete is taken when any of its ids is a rule keep; a label or move only when its span
      // is merged. Every other operation of the model plan is dropped.
      if (name == "delete") {
        const json::Value* ids = op.get("span_ids");
        if (ids != nullptr && ids->is_array()) {
          take = std::any_of(
              ids->as_array().begin(), ids->as_array().end(),
              [&](const json::Value& id) { return rule_set.contains(value_to_id(id)); });
        }
      } else if (name == "label" || name == "move") {
        const json::Value* id = op.get("span_id");
        take = id != nullptr && merged_set.contains(value_to_id(*id));
      }
      if (take) operations.push_back(std::move(op));
    }
  }
  // The pin operation carries at most six seeds, while pinnedClaimSeeds counts every seed added.
  if (!pinned.empty()) operations.push_back(id_list_op("pin", pinned_head));

  // Each rule member is read from the plan just before it is replaced (a set may move the others).
  if (plan.is_object()) {
    json::Object& out = plan.as_object();
    // Strategy and goal come from the model plan only when given and not null; otherwise the rule
    // plan's stay.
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

    IdList exclude;
    // The union of both plans' excluded topics, rule first, without repeats.
    append_ids_of(plan.get("exclude_topics"), exclude);
    append_ids_of(llm_plan.get("exclude_topics"), exclude);
    out.set("exclude_topics", id_array(without_duplicates(exclude)));

    const json::Value* rule_target = plan.get("target_duration");
    const json::Value* llm_target = llm_plan.get("target_duration");
    // A non-null rule target wins. Otherwise the model's is used even when it is null, and with
    // neither the member is set to null.
    if (rule_target != nullptr && !rule_target->is_null()) {
      out.set("target_duration", *rule_target);
    } else if (llm_target != nullptr) {
      out.set("target_duration", *llm_target);
    } else {
      out.set("target_duration", nullptr);
    }

    const json::Value* llm_rationale = llm_plan.get("rationale_short");
    const std::string rationale =
        llm_rationale != nullptr && llm_rationale->is_string() &&
                !llm_rationale->as_string().empty()
            ? std::string(llm_rationale->as_string())
            : string_or_empty(plan.get("rationale_short")) + " \u00B7 hybrid_review";
    out.set("rationale_short", collapse_and_cut(rationale, kRationaleChars));

    IdList must_keep;
    // Read before the rule constraints are moved out below.
    append_ids_of(plan.at_pointer("/constraints/must_keep_span_ids"), must_keep);
    must_keep.insert(must_keep.end(), pinned_head.begin(), pinned_head.end());
    json::Value* rule_constraints = plan.get("constraints");
    json::Object constraints = rule_constraints != nullptr && rule_constraints->is_object()
                                   ? std::move(rule_constraints->as_object())
                                   : json::Object();
    if (const json::Value* llm_constraints = llm_plan.get("constraints");
        llm_constraints != nullptr && llm_constraints->is_object()) {
      // Model constraints overwrite rule constraints key by key; must_keep_span_ids is then set
      // last, so neither plan's own list survives as given.
      for (const json::Member& m : llm_constraints->as_object()) constraints.set(m.first, m.second);
    }
    constraints.set("must_keep_span_ids", id_array(without_duplicates(must_keep)));
    out.set("constraints", std::move(constraints));

    out.set("operations", std::move(operations));
  }

  json::Object debug;
  debug.set("droppedOutOfPool", count(dropped_out_of_pool));
  debug.set("llmKeep", count(llm.size()));
  // Counts the merged keeps including the added seeds.
  debug.set("mergedKeep", count(merged.size()));
  debug.set("pinnedClaimSeeds", count(pinned_added));
  debug.set("ruleKeep", count(rule.size()));

  json::Object result;
  result.set("debug", std::move(debug));
  result.set("plan", std::move(plan));
  result.set("warnings", json::string_array(warnings));
  return Outcome::ok(std::move(result));
}

}  // namespace orvex::ops
