// Topic budgets: a target length divided over the leading topics by weight,
// with a minimum share each, and a retrieval query text per topic.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "json/lenient.h"
#include "ops/essence_budget.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::ops {
namespace {

using Wide = __int128;

constexpr double kLowestTarget = 30.0;
constexpr size_t kRecallQueriesRead = 4;
constexpr size_t kBoostProbeChars = 12;
constexpr size_t kQueryMaxChars = 1400;
constexpr int kBalancingSteps = 200;

// A member's value when it is a number greater than 0.
std::optional<double> positive_number(const json::Value& topic, std::string_view key) {
  const json::Value* v = topic.get(key);
  if (v == nullptr || !v->is_number() || !(v->number() > 0)) return std::nullopt;
  return v->number();
}

double raw_weight(const json::Value& topic, size_t position) {
  if (auto score = positive_number(topic, "analysisScore")) return std::max(*score, 0.35);
  if (auto judge = positive_number(topic, "predictedJudgeScore"))
    return std::max(*judge / 100.0, 0.35);
  return std::max(1.1 - 0.08 * static_cast<double>(position), 0.45);
}

// The front topics get a boost when the user wants the start of the talk.
double front_boost(size_t position) {
  switch (position) {
    case 0:
      return 2.4;
    case 1:
      return 2.0;
    case 2:
      return 1.7;
    default:
      return 0.35;
  }
}

std::string query_text(const json::Value& topic, std::string_view boost) {
  std::vector<std::string> parts;
  std::string_view claim = text::trim(json::string_member(&topic, "coreClaim"));
  if (!claim.empty()) parts.emplace_back(claim);
  std::string_view label = json::string_member(&topic, "label");
  std::string_view summary = text::trim(json::string_member(&topic, "summary"));
  if (!summary.empty()) {
    parts.push_back(std::string(label) + ". " + std::string(summary));
  } else if (!label.empty()) {
    parts.emplace_back(label);
  }
  if (const json::Value* queries =
          json::member_of_kind(&topic, "semanticRecallQueries", json::Value::Kind::Array)) {
    const json::Array& list = queries->as_array();
    for (size_t i = 0; i < std::min(list.size(), kRecallQueriesRead); ++i) {
      if (!list[i].is_string()) continue;
      std::string_view q = text::trim(list[i].as_string());
      if (!q.empty()) parts.emplace_back(q);
    }
  }
  std::string all;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) all += '\n';
    all += parts[i];
  }
  std::string joined(text::trim(all));
  if (boost.empty()) return joined;
  if (joined.empty()) return std::string(boost);
  if (joined.find(text::prefix_chars(boost, kBoostProbeChars)) != std::string::npos) return joined;
  // Joined, a line feed and Boost, cut to kQueryMaxChars: Boost is cut before it is
  // copied, so a long boost text costs each topic only what it keeps of it.
  const std::string_view joined_head = text::prefix_chars(joined, kQueryMaxChars);
  if (joined_head.size() < joined.size()) return std::string(joined_head);
  const size_t joined_chars = text::char_count(joined);
  if (joined_chars == kQueryMaxChars) return joined;
  std::string query = joined;
  query += '\n';
  query += text::prefix_chars(boost, kQueryMaxChars - joined_chars - 1);
  return query;
}

json::Value seed_ids(const json::Value& topic) {
  json::Array seeds;
  const json::Value* range = json::member_of_kind(&topic, "textRange", json::Value::Kind::Object);
  if (const json::Value* kept =
          json::member_of_kind(range, "keptSentenceIds", json::Value::Kind::Array)) {
    for (const json::Value& id : kept->as_array()) {
      if (id.is_string()) seeds.push_back(id);
    }
  }
  return json::Value(std::move(seeds));
}

int64_t target_seconds(const std::optional<double>& given) {
  if (!given) return static_cast<int64_t>(kLowestTarget);
  return text::saturate_i64(std::max(text::round_half_away(*given), kLowestTarget));
}

size_t topic_limit(const json::Value* intent, size_t topic_count, int64_t target) {
  if (const json::Value* max = intent != nullptr ? intent->get("maxTopics") : nullptr) {
    // Only a non-negative integer counts; fractions, exponents and negatives are ignored.
    if (max->kind() == json::Value::Kind::UInt) {
      return static_cast<size_t>(std::min<uint64_t>(max->as_u64(), SIZE_MAX));
    }
    int64_t signed_max = 0;
    if (max->fits_i64(&signed_max) && signed_max >= 0) return static_cast<size_t>(signed_max);
  }
  return target >= 300 ? std::min<size_t>(topic_count, 12) : 6;
}

}  // namespace

Outcome allocate_topic_budgets(const AllocateTopicBudgetsRequest& request) {
  const int64_t target = target_seconds(request.target_sec);
  const double t = static_cast<double>(target);
  const json::Value topics_tree = request.topics.to_value();
  const json::Value* topics_value = &topics_tree;
  const json::Value intent_tree = request.intent_plan.to_value();
  const json::Value* intent = intent_tree.is_object() ? &intent_tree : nullptr;

  json::Array empty;
  const json::Array& topics =
      topics_value != nullptr && topics_value->is_array() ? topics_value->as_array() : empty;
  const size_t n = std::min(topic_limit(intent, topics.size(), target), topics.size());
  if (n == 0) return Outcome::ok(json::Value(json::Array{}));

  const bool prefer_front = intent != nullptr && intent->get("preferFrontTopics") != nullptr &&
                            intent->get("preferFrontTopics")->is_true() && n >= 2;
  std::vector<double> weights(n);
  double weight_sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    weights[i] = raw_weight(topics[i], i) * (prefer_front ? front_boost(i) : 1.0);
    weight_sum += weights[i];
  }
  weight_sum = std::max(weight_sum, 1.0);

  const int64_t cap = target < 600 ? 45 : 55;
  const int64_t floor_share = text::saturate_i64(std::floor(t / static_cast<double>(n) * 0.75));
  const int64_t min_share = std::min(std::max<int64_t>(floor_share, 20), cap);

  std::vector<int64_t> budgets(n);
  for (size_t i = 0; i < n; ++i) {
    budgets[i] =
        std::max(min_share, text::saturate_i64(text::round_half_away(weights[i] * t / weight_sum)));
  }

  auto sum = [&budgets] {
    Wide s = 0;
    for (int64_t b : budgets) s += b;
    return s;
  };
  if (Wide s = sum(); s > 0 && s != target) {
    const double factor = t / static_cast<double>(s);
    for (int64_t& b : budgets) {
      b = std::max(min_share,
                   text::saturate_i64(text::round_half_away(static_cast<double>(b) * factor)));
    }
  }

  // Settle the rounding difference one second at a time, heaviest topics first,
  // never below the minimum share and within a bounded number of steps.
  Wide gap = Wide(target) - sum();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&weights](size_t a, size_t b) { return weights[a] > weights[b]; });
  for (int step = 0; step < kBalancingSteps && gap != 0; ++step) {
    int64_t& b = budgets[order[static_cast<size_t>(step) % n]];
    if (gap > 0) {
      ++b;
      --gap;
    } else if (b > min_share) {
      --b;
      ++gap;
    }
  }

  std::string boost(text::trim(json::string_member(intent, "recallBoostText")));
  json::Array result;
  result.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const json::Value& topic = topics[i];
    json::Object o;
    o.set("budgetSec", json::Value::integer(budgets[i]));
    o.set("label", json::Value(json::string_member(&topic, "label")));
    o.set("queryText", json::Value(query_text(topic, boost)));
    o.set("seedIds", seed_ids(topic));
    o.set("topicIndex", json::Value(static_cast<uint64_t>(i)));
    o.set("weight", json::Value(weights[i]));
    result.emplace_back(std::move(o));
  }
  return Outcome::ok(json::Value(std::move(result)));
}

}  // namespace orvex::ops
