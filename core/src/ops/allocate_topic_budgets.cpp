// Topic budgets: a target length divided over the leading topics by weight,
// with a minimum share each, and a retrieval query text per topic.
#include "ops/allocate_topic_budgets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "base/white_space.h"
#include "json/fields.h"
#include "model/request_shapes.h"
#include "model/sentence_record.h"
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

using model::IntentPlan;
using model::kIntentPlanFields;
using model::kTextRangeFields;
using model::kTopicFields;
using model::TextRange;
using model::Topic;

// A score when it is greater than 0.
std::optional<double> positive(const std::optional<double>& score) {
  if (!score || !(*score > 0)) return std::nullopt;
  return score;
}

double raw_weight(const Topic& topic, size_t position) {
  if (auto score = positive(topic.analysis_score)) return std::max(*score, 0.35);
  if (auto judge = positive(topic.predicted_judge_score)) return std::max(*judge / 100.0, 0.35);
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

std::string query_text(const Topic& topic, std::string_view boost) {
  std::vector<std::string> parts;
  std::string_view claim = base::trim(topic.core_claim);
  if (!claim.empty()) parts.emplace_back(claim);
  std::string_view label = topic.label;
  std::string_view summary = base::trim(topic.summary);
  if (!summary.empty()) {
    parts.push_back(std::string(label) + ". " + std::string(summary));
  } else if (!label.empty()) {
    parts.emplace_back(label);
  }
  size_t position = 0;
  std::string scratch;
  topic.recall_queries.for_each_element([&](const json::Raw& query) {
    // Only the first elements are looked at, whatever their kinds.
    if (position++ >= kRecallQueriesRead || !query.is_string()) return;
    std::string_view q = base::trim(query.string(scratch));
    if (!q.empty()) parts.emplace_back(q);
  });
  std::string all;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) all += '\n';
    all += parts[i];
  }
  std::string joined(base::trim(all));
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

// The string elements of the topic's kept sentence ids, passed through.
json::Value seed_ids(const Topic& topic) {
  TextRange range;
  json::read_lenient<TextRange>(kTextRangeFields, topic.text_range, range);
  const json::Raw& ids = range.kept_sentence_ids;
  bool all_strings = true;
  ids.for_each_element([&](const json::Raw& id) { all_strings = all_strings && id.is_string(); });
  // The usual list, of strings only, is passed whole: one value instead of one per id.
  if (ids.present() && all_strings) return ids.passed();
  json::Array seeds;
  ids.for_each_element([&](const json::Raw& id) {
    if (id.is_string()) seeds.push_back(id.passed());
  });
  return json::Value(std::move(seeds));
}

int64_t target_seconds(const std::optional<double>& given) {
  if (!given) return static_cast<int64_t>(kLowestTarget);
  return text::saturate_i64(std::max(text::round_half_away(*given), kLowestTarget));
}

size_t topic_limit(const IntentPlan& intent, size_t topic_count, int64_t target) {
  if (intent.max_topics.present()) {
    // Only a non-negative integer counts; fractions, exponents and negatives are
    // ignored, and so are "-0" and integers beyond 64 bits, which the parser reads as doubles.
    const json::Value max = intent.max_topics.number_value();
    if (max.kind() == json::Value::Kind::UInt) {
      return static_cast<size_t>(std::min<uint64_t>(max.as_u64(), SIZE_MAX));
    }
    int64_t signed_max = 0;
    if (max.fits_i64(&signed_max) && signed_max >= 0) return static_cast<size_t>(signed_max);
  }
  return target >= 300 ? std::min<size_t>(topic_count, 12) : 6;
}

}  // namespace

Outcome allocate_topic_budgets(const AllocateTopicBudgetsRequest& request) {
  const int64_t target = target_seconds(request.target_sec);
  const double t = static_cast<double>(target);
  IntentPlan intent;
  json::read_lenient<IntentPlan>(kIntentPlanFields, request.intent_plan, intent);
  std::vector<json::Raw> elements;
  request.topics.for_each_element([&](const json::Raw& e) { elements.push_back(e); });
  const size_t n = std::min(topic_limit(intent, elements.size(), target), elements.size());
  if (n == 0) return json::Value(json::Array{});
  // Only the budgeted topics are read.
  std::vector<Topic> topics(n);
  for (size_t i = 0; i < n; ++i) json::read_lenient<Topic>(kTopicFields, elements[i], topics[i]);

  const bool prefer_front = intent.prefer_front_topics && n >= 2;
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

  const std::string_view boost = base::trim(intent.recall_boost_text);
  json::Array result;
  result.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const Topic& topic = topics[i];
    json::Object o;
    o.set("budgetSec", json::Value::integer(budgets[i]));
    o.set("label", json::Value(topic.label));
    o.set("queryText", json::Value(query_text(topic, boost)));
    o.set("seedIds", seed_ids(topic));
    o.set("topicIndex", json::Value(static_cast<uint64_t>(i)));
    o.set("weight", json::Value(weights[i]));
    result.emplace_back(std::move(o));
  }
  return json::Value(std::move(result));
}

}  // namespace orvex::ops
