// Randomized plans checked against the properties the hybrid-keep operations promise.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "host/run_for_test.h"
#include "json/checked_text.h"
#include "json/writer.h"
#include "model/keep_plan.h"

namespace orvex::ops {
namespace {

// The properties are stated over id texts.
using IdList = std::vector<std::string>;
using model::is_promotional;

// Serializes the plan and reads it back through model::read_plan_ids with a fresh table, so the
// expected keep ids come from the same reader the operations use. The numbers are local to this
// call, so the ids are returned as text.
IdList plan_keep_ids(const json::Value& plan) {
  model::IdTable table;
  IdList out;
  const json::CheckedText text(json::write(plan));
  for (model::IdNum id : model::read_plan_ids(table, text.raw()).keep) {
    out.emplace_back(table.text(id));
  }
  return out;
}

// Keeps the first occurrence of each id in its original order. Comparing a list with this result
// checks that the list has no repeats.
IdList without_duplicates(const IdList& ids) {
  IdList out;
  for (const std::string& id : ids) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}

json::Value id_array(const IdList& ids) {
  json::Array out;
  for (const std::string& id : ids) out.emplace_back(id);
  return out;
}

// The text of each span, by id (a later span wins).
std::string_view span_text(const json::Value& project, std::string_view id) {
  // Scans every span and lets a later match overwrite an earlier one. An id with no span, such as
  // ghost1, yields an empty view. The view points into `project`, so the project must outlive it.
  std::string_view text;
  for (const json::Value& span : project.get("transcript")->as_array()) {
    if (span.get("id")->as_string() == id) text = span.get("text")->as_string();
  }
  return text;
}

// Texts are drawn with repetition, so several spans can share a text. The mix of English and
// Chinese exercises promotion detection in both scripts.
const char* const kTexts[] = {
    "Please like and subscribe for more videos like this one.",  // promotional
    "This part of the show is brought to you by our sponsor.",   // promotional
    "开户就可以领取新人福利，欢迎订阅",                          // promotional
    "The company doubled its revenue in the second half of the year.",
    "Therefore the best move is to hold for the long term.",
    "嗯嗯",
    "所以我们最后的结论是长期持有。",
    "Interest rates stayed flat while inflation kept falling.",
};
// Spans are named s0 through s9.
constexpr int kSpanCount = 10;

struct Fixture {
  json::Value project;
  IdList ids;  // span ids plus two ids without a span
};

// Each span gets a random text from kTexts. The id list ends with ghost1 and ghost2, which have no
// transcript entry, so random plans can name spans the project lacks.
Fixture make_fixture(std::mt19937& rng) {
  Fixture f;
  json::Array transcript;
  std::uniform_int_distribution<size_t> text(0, std::size(kTexts) - 1);
  for (int i = 0; i < kSpanCount; ++i) {
    // Appended, not "s" + to_string: GCC 12 warns falsely (-Wrestrict) on that form.
    std::string id = "s";
    id += std::to_string(i);
    json::Object span;
    span.set("id", id);
    span.set("text", kTexts[text(rng)]);
    transcript.emplace_back(std::move(span));
    f.ids.push_back(id);
  }
  f.ids.push_back("ghost1");
  f.ids.push_back("ghost2");
  json::Object project;
  project.set("transcript", std::move(transcript));
  f.project = std::move(project);
  return f;
}

IdList pick_ids(std::mt19937& rng, const IdList& from, size_t max_count) {
  // Both bounds are inclusive. The count ranges from 0 to max_count, and ids are drawn with
  // replacement, so lists may be empty or hold repeats.
  std::uniform_int_distribution<size_t> n(0, max_count), which(0, from.size() - 1);
  IdList out;
  for (size_t i = n(rng); i > 0; --i) out.push_back(from[which(rng)]);
  return out;
}

// Builds 0 to 6 operations of random kinds. A plan may therefore have no keep operation, several
// keep operations, or repeated and ghost ids.
json::Value random_plan(std::mt19937& rng, const IdList& ids) {
  static const char* const kOps[] = {"keep",     "pin",    "move",        "label",
                                     "compress", "delete", "set_strategy"};
  std::uniform_int_distribution<size_t> op_count(0, 6), op(0, std::size(kOps) - 1),
      which(0, ids.size() - 1);
  json::Array operations;
  for (size_t i = op_count(rng); i > 0; --i) {
    json::Object o;
    const std::string name = kOps[op(rng)];
    o.set("op", name);
    // List operations carry `span_ids`. Single-span operations carry one `span_id` with a fixed
    // position and role. set_strategy gets no fields at all.
    if (name == "keep" || name == "pin" || name == "delete") {
      o.set("span_ids", id_array(pick_ids(rng, ids, 5)));
    } else if (name != "set_strategy") {
      o.set("span_id", ids[which(rng)]);
      o.set("position", 1);
      o.set("role", "context");
    }
    operations.emplace_back(std::move(o));
  }
  json::Object plan;
  plan.set("operations", std::move(operations));
  plan.set("rationale_short", "draft");
  return plan;
}

// Reads the first operation of a result plan, which these properties require to be the keep. The
// result is empty when there is no operations array or it is empty.
IdList first_keep(const json::Value& plan) {
  const json::Value* ops = plan.get("operations");
  if (ops == nullptr || !ops->is_array() || ops->as_array().empty()) return {};
  const json::Value& keep = ops->as_array().front();
  // EXPECT rather than ASSERT, so a wrong first operation is reported and its span_ids are still
  // read.
  EXPECT_EQ(keep.get("op")->as_string(), "keep");
  IdList out;
  for (const json::Value& id : keep.get("span_ids")->as_array()) out.emplace_back(id.as_string());
  return out;
}

bool contains(const IdList& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(HybridKeepProperties, FinalizedKeepHoldsNoPromotionUnlessAllWere) {
  // A fixed seed makes each failing round reproducible from its number.
  std::mt19937 rng(20240611);
  // `round % 4` cycles through these: no utterance, a neutral one, and conclusion-first requests
  // in English and in Chinese.
  const char* const utterances[] = {"", "trim it", "conclusion first please", "先说结论"};
  for (int round = 0; round < 300; ++round) {
    const Fixture f = make_fixture(rng);
    const json::Value plan = random_plan(rng, f.ids);
    IdList calm;  // seeds are drawn from non-promotional ids: a seed may be appended as conclusion
    for (std::string_view id : f.ids) {
      if (!is_promotional(span_text(f.project, id))) calm.emplace_back(id);
    }
    json::Object request;
    request.set("project", f.project);
    request.set("plan", plan);
    request.set("utterance", utterances[round % 4]);
    request.set("claim_seed_ids", id_array(pick_ids(rng, calm, 2)));

    const json::Value result = host::result_for("finalize_hybrid_plan", std::move(request));
    // The baseline is the request plan's keep list, read the same way the result is.
    const IdList before = plan_keep_ids(plan);
    const IdList after = first_keep(*result.get("plan"));
    // Counts promotional entries of the baseline. The reported droppedPromo must equal this count.
    const size_t promo = std::count_if(before.begin(), before.end(), [&](std::string_view id) {
      return is_promotional(span_text(f.project, id));
    });
    EXPECT_EQ(result.get("droppedPromo")->as_u64(), promo);
    // A promotional id may survive only when every baseline keep was promotional, and then only if
    // it is the first baseline keep.
    for (std::string_view id : after) {
      if (!is_promotional(span_text(f.project, id))) continue;
      EXPECT_TRUE(promo == before.size() && id == before.front())
          << "promotional " << id << " kept in round " << round;
    }
    // Finalizing never turns a non-empty keep list into an empty one.
    if (!before.empty()) {
      EXPECT_FALSE(after.empty()) << "round " << round;
    }
  }
}

TEST(HybridKeepProperties, MergedKeepsStayInsidePoolInRuleOrder) {
  std::mt19937 rng(77);
  for (int round = 0; round < 300; ++round) {
    const Fixture f = make_fixture(rng);
    const json::Value rule_plan = random_plan(rng, f.ids);
    const json::Value llm_plan = random_plan(rng, f.ids);
    // The pool is the rule keeps plus up to three allowed ids. Up to nine seeds are drawn, with
    // repeats and ids outside the pool.
    const IdList allowed = pick_ids(rng, f.ids, 3);
    const IdList seeds = pick_ids(rng, f.ids, 9);
    json::Object request;
    request.set("rule_plan", rule_plan);
    request.set("llm_plan", llm_plan);
    request.set("allowed_span_ids", id_array(allowed));
    request.set("claim_seed_ids", id_array(seeds));

    const json::Value result = host::result_for("merge_llm_review", std::move(request));
    const IdList rule = plan_keep_ids(rule_plan);
    const IdList merged = first_keep(*result.get("plan"));
    // The debug count must match the keep list actually written.
    EXPECT_EQ(result.at_pointer("/debug/mergedKeep")->as_u64(), merged.size());
    EXPECT_EQ(without_duplicates(merged), merged);
    // Gives an id's position in the rule keep list. Every id outside that list gets rule.size(),
    // so all outside ids tie on rank.
    auto rank = [&](std::string_view id) {
      return static_cast<size_t>(std::find(rule.begin(), rule.end(), id) - rule.begin());
    };
    for (size_t i = 0; i < merged.size(); ++i) {
      EXPECT_TRUE(contains(rule, merged[i]) || contains(allowed, merged[i])) << merged[i];
      if (i > 0) {
        const size_t a = rank(merged[i - 1]), b = rank(merged[i]);
        // Rule ids must appear in rule order. Tied outside ids must follow in byte order. For
        // example, with rule {s3, s1}, the order is s3, s1, then ghost1 before s7.
        EXPECT_TRUE(a < b || (a == b && merged[i - 1] < merged[i])) << round;
      }
    }
    // Every seed that lies in the pool must appear in the merged keep list, however often it was
    // repeated.
    for (std::string_view seed : seeds) {
      if (contains(rule, seed) || contains(allowed, seed)) {
        EXPECT_TRUE(contains(merged, seed)) << seed;
      }
    }
  }
}

// Ids outside the rule keep list follow all of it, also past ten thousand rule ids,
// where a fixed rank for them would fall among the rule ids.
TEST(HybridKeepProperties, MergedExtrasFollowEvenAVeryLongRuleList) {
  IdList rule;
  // Builds 10002 ids, r100000 through r110001, all of the same length.
  for (int i = 0; i < 10002; ++i) {
    std::string id = "r";
    id += std::to_string(100000 + i);
    rule.push_back(std::move(id));
  }
  json::Object rule_keep;
  rule_keep.set("op", "keep");
  rule_keep.set("span_ids", id_array(rule));
  json::Object rule_plan;
  rule_plan.set("operations", json::Array{json::Value(std::move(rule_keep))});
  json::Object llm_keep;
  llm_keep.set("op", "keep");
  // The model lists the rule ids out of order, with the allowed id "a" between them.
  llm_keep.set("span_ids", id_array({rule[10001], "a", rule[10000]}));
  json::Object llm_plan;
  llm_plan.set("operations", json::Array{json::Value(std::move(llm_keep))});
  json::Object request;
  request.set("rule_plan", std::move(rule_plan));
  request.set("llm_plan", std::move(llm_plan));
  request.set("allowed_span_ids", id_array({"a"}));

  const json::Value result = host::result_for("merge_llm_review", std::move(request));
  // Rule order puts rule[10000] before rule[10001], and the outside id "a" comes last.
  EXPECT_EQ(first_keep(*result.get("plan")), (IdList{rule[10000], rule[10001], "a"}));
}

TEST(HybridKeepProperties, DeltaDeletesOnlyRuleKeepsWithinCap) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 300; ++round) {
    const Fixture f = make_fixture(rng);
    const json::Value rule_plan = random_plan(rng, f.ids);
    const IdList seeds = pick_ids(rng, f.ids, 2);
    json::Object delta;
    // Up to eight delete targets are drawn, possibly repeated, ghost or absent from the rule
    // keeps.
    delta.set("delete_span_ids", id_array(pick_ids(rng, f.ids, 8)));
    json::Object request;
    request.set("rule_plan", rule_plan);
    request.set("delta", delta);
    request.set("project", f.project);
    request.set("claim_seed_ids", id_array(seeds));

    const json::Value result = host::result_for("apply_llm_delta", std::move(request));
    const IdList rule = plan_keep_ids(rule_plan);
    IdList deleted;
    for (const json::Value& id : result.get("deleted")->as_array())
      deleted.emplace_back(id.as_string());
    // The cap is half the rule keeps, rounded down, but never below two. Seven rule keeps allow 3
    // deletions; three rule keeps allow 2.
    const size_t cap = std::max<size_t>(2, rule.size() / 2);
    EXPECT_LE(deleted.size(), cap);
    EXPECT_EQ(without_duplicates(deleted), deleted);
    for (std::string_view id : deleted) {
      // Only rule keeps are ever deleted, and never a claim seed.
      EXPECT_TRUE(contains(rule, id));
      EXPECT_FALSE(contains(seeds, id));
    }
    if (*result.get("plan") == rule_plan) continue;  // the fallback, or nothing to rewrite
    IdList remaining;
    // What should remain: the rule keeps minus the deleted ones, still in rule order. The
    // rewritten keep operation must equal this list exactly.
    for (std::string_view id : rule) {
      if (!contains(deleted, id)) remaining.emplace_back(id);
    }
    EXPECT_EQ(first_keep(*result.get("plan")), remaining);
    // Deletion never empties a non-empty rule keep list, even when the cap would allow removing
    // every keep.
    if (!rule.empty()) {
      EXPECT_FALSE(remaining.empty());
    }
  }
}

}  // namespace
}  // namespace orvex::ops
