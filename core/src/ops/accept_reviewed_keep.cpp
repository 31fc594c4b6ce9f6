// accept_reviewed_keep: accepts, completes or rejects a language model's reviewed
// keep list, judged by the claim seeds.
#include "ops/accept_reviewed_keep.h"

#include <algorithm>
#include <string>
#include <vector>

#include "model/keep_plan.h"
#include "model/raw_ids.h"

namespace orvex::ops {

using model::IdBits;
using model::IdList;
using model::IdNum;

Outcome accept_reviewed_keep(const AcceptReviewedKeepRequest& request) {
  model::IdTable table;
  // Sized once for every id interned below: it never regrows.
  table.reserve(request.reviewed_plan.string_values_bound() +
                request.claim_seed_ids.string_values_bound() +
                request.retrieve_hit_ids.string_values_bound());
  const IdBits claims = model::bits_of(model::intern_raw_list(table, request.claim_seed_ids));
  const IdBits hits = model::bits_of(model::intern_raw_list(table, request.retrieve_hit_ids));

  model::PlanIds reviewed = model::read_plan_ids(table, request.reviewed_plan);
  // Only the rule keeps that are claim seeds count below.
  const IdList rule_claims = model::plan_ids_among(table, request.rule_plan, claims);
  auto count_in = [](const IdList& ids, const IdBits& set) {
    return static_cast<uint64_t>(
        std::count_if(ids.begin(), ids.end(), [&](IdNum id) { return set.contains(id); }));
  };
  const uint64_t reviewed_claim_hits = count_in(reviewed.keep, claims);
  const uint64_t rule_claim_hits = rule_claims.size();
  const uint64_t retrieve_overlap = count_in(reviewed.keep, hits);

  json::Object debug;
  debug.set("retrieveOverlap", json::Value(retrieve_overlap));
  debug.set("reviewedClaimHits", json::Value(reviewed_claim_hits));
  debug.set("ruleClaimHits", json::Value(rule_claim_hits));

  bool accepted = true;
  std::string source = "reviewed";
  json::Value plan;
  std::vector<std::string> warnings;
  if (rule_claim_hits > 0 && reviewed_claim_hits == 0) {
    accepted = false;
    source = "rule_fallback";
    plan = request.rule_plan.passed();
    warnings.push_back("hybrid_e5_accept:claim_zero_fallback_rule");
  } else {
    IdList missing;
    for (IdNum id : rule_claims) {
      if (!reviewed.keep_set.contains(id)) missing.push_back(id);
    }
    if (!missing.empty() && reviewed_claim_hits > 0) {
      // Free of repeats already: the reviewed keeps are, and the missing ids are
      // distinct rule keeps not among them.
      IdList merged = reviewed.keep;
      merged.insert(merged.end(), missing.begin(), missing.end());
      for (IdNum id : missing) reviewed.keep_set.insert(id);
      source = "claim_merge";
      plan = model::apply_keep_filter(request.reviewed_plan, table, reviewed, merged,
                                      reviewed.keep_set);
      warnings.push_back("hybrid_e5_accept:claim_merge:" + std::to_string(missing.size()));
    } else {
      plan = request.reviewed_plan.passed();
    }
  }

  json::Object result;
  result.set("accepted", accepted);
  result.set("debug", std::move(debug));
  result.set("plan", std::move(plan));
  result.set("source", source);
  result.set("warnings", json::string_array(warnings));
  return result;
}

}  // namespace orvex::ops
