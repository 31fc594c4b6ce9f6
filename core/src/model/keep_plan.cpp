#include "model/keep_plan.h"

#include <algorithm>
#include <optional>

#include "json/writer.h"
#include "regex/pattern.h"
#include "text/unicode.h"

namespace orvex::model {
namespace {

json::Array* operations_of(json::Value& plan) {
  json::Value* ops = plan.get("operations");
  return ops != nullptr && ops->is_array() ? &ops->as_array() : nullptr;
}

const json::Array* operations_of(const json::Value& plan) {
  const json::Value* ops = plan.get("operations");
  return ops != nullptr && ops->is_array() ? &ops->as_array() : nullptr;
}

// Calls take(id value) for every id that the operations name, in order.
template <typename Take>
void for_each_named(const json::Array& operations, Take&& take) {
  for (const json::Value& op : operations) {
    const std::string_view name = op_name(op);
    if (names_span_list(name)) {
      const json::Value* ids = op.get("span_ids");
      if (ids == nullptr || !ids->is_array()) continue;
      for (const json::Value& id : ids->as_array()) take(id);
    } else if (names_one_span(name)) {
      if (const json::Value* id = op.get("span_id")) take(*id);
    }
  }
}

}  // namespace

std::string_view op_name(const json::Value& operation) {
  const json::Value* name = operation.get("op");
  return name != nullptr && name->is_string() ? name->as_string() : std::string_view();
}

size_t named_count(const json::Value& operation, std::string_view name) {
  if (names_span_list(name)) {
    const json::Value* ids = operation.get("span_ids");
    return ids != nullptr && ids->is_array() ? ids->as_array().size() : 0;
  }
  if (names_one_span(name)) return operation.get("span_id") != nullptr ? 1 : 0;
  return 0;
}

PlanIds read_plan_ids(IdTable& table, const json::Value& plan) {
  PlanIds out;
  const json::Array* ops = operations_of(plan);
  if (ops == nullptr) return out;
  for_each_named(*ops, [&](const json::Value& id) {
    const IdNum num = table.intern_value(id);
    out.named.push_back(num);
    if (out.keep_set.insert(num)) out.keep.push_back(num);
  });
  return out;
}

IdList plan_ids_among(const IdTable& table, const json::Value& plan, const IdBits& among) {
  IdList out;
  const json::Array* ops = operations_of(plan);
  if (ops == nullptr || among.empty()) return out;
  IdBits taken;
  for_each_named(*ops, [&](const json::Value& id) {
    const std::optional<IdNum> num =
        id.is_string() ? table.find(id.as_string()) : table.find(json::write(id));
    if (num && among.contains(*num) && taken.insert(*num)) out.push_back(*num);
  });
  return out;
}

SpanTexts::SpanTexts(const IdTable& table, const json::Value& project) : spans_(nullptr) {
  const json::Value* transcript = project.get("transcript");
  if (transcript == nullptr || !transcript->is_array()) return;
  for (const json::Value& span : transcript->as_array()) {
    const json::Value* id = span.get("id");
    std::optional<IdNum> num;
    if (id == nullptr) {
      num = table.find("");
    } else {
      num = id->is_string() ? table.find(id->as_string()) : table.find(json::write(*id));
    }
    if (num) spans_[*num] = &span;
  }
}

std::string_view SpanTexts::text(IdNum id) const {
  const json::Value* span = spans_.get(id);
  if (span == nullptr) return {};
  const json::Value* text = span->get("text");
  return text != nullptr && text->is_string() ? text->as_string() : std::string_view();
}

bool is_promotional(std::string_view text) {
  static const regex::Pattern kBrand{
      R"((?i)Moomoo|moomoo|富途|牛牛|雪球|同花顺|东方财富|老虎证券|长桥|Webull|Robinhood|Interactive\s*Brokers|\bIBKR\b|Shopify|NordVPN|Surfshark|ExpressVPN|Raid(?:\s*Shadow\s*Legends)?|BetterHelp|Skillshare|Audible|Patreon)"};
  static const regex::Pattern kSponsor{
      R"((?i)赞助|广告时间|本次视频由|本视频由|由.{0,12}独家|brought to you by|our sponsor|use (?:my )?code|sponsor(?:ed)? by|paid partnership|affiliate link|promo code|discount code)"};
  static const regex::Pattern kCashReward{
      R"((?i)现金奖励|领股|领现金|开户.{0,10}领|置顶评论|领取.{0,16}福利|新用户.{0,16}(?:福利|奖励|股)|现金收益计划|0佣金|零佣金|费率低|一站式交易平台|老朋友.{0,10}平台|随存随取|不交易也可以有收益|也可以获得安全的高收益|安全的高收益|开户还可以|美股最高有\d+|最高有\d+\s*加币|加币的现金|现在很多投资平台|帮助我们随时去追踪)"};
  static const regex::Pattern kCallToAction{
      R"((?i)(?:please\s+)?(?:like(?:\s+and\s+)?subscribe|subscribe(?:\s+and\s+like)?|smash(?:\s+that)?\s+like|hit(?:\s+the)?\s+bell|link(?:\s+in(?:\s+the)?\s+description)|check(?:\s+out)?\s+(?:the\s+)?(?:link|description)|download(?:\s+the)?\s+app|sign\s*up\s+with\s+my\s+link|join(?:\s+this)?\s+channel|free\s+trial|use\s+(?:the\s+)?(?:code|link)\s+\w+))"};
  static const regex::Pattern kSubscribeAside{
      R"((?i)可以订阅|关注(?:我|频道)|点赞订阅|插一个.{0,16}小故事|给大家插一个|我的一些小思考|还有关于.{0,12}小思考|欢迎订阅|App\b|联邦基金利率\s*CPI|方便投资者|实时行情|高级条件订单|不用盯盘就可以)"};

  std::string collapsed = text::collapse_whitespace(text);
  if (collapsed.empty()) return false;
  for (const regex::Pattern* pattern :
       {&kBrand, &kSponsor, &kCashReward, &kCallToAction, &kSubscribeAside}) {
    if (pattern->is_match(collapsed)) return true;
  }
  return false;
}

json::Value apply_keep_filter(json::Value&& plan, const IdTable& table, const IdList& named,
                              const IdList& keep, const IdBits& kept) {
  if (!plan.is_object()) return std::move(plan);

  json::Array operations;
  operations.push_back(id_list_op("keep", table, keep));
  if (json::Array* source = operations_of(plan)) {
    for_each_operation(
        *source, named, [&](json::Value& op, std::string_view name, std::span<const IdNum> ids) {
          bool survives = true;
          if (name == "keep" || name == "delete") {
            survives = false;
          } else if (name == "pin") {
            survives =
                std::any_of(ids.begin(), ids.end(), [&](IdNum id) { return kept.contains(id); });
          } else if (names_one_span(name)) {
            survives = !ids.empty() && kept.contains(ids.front());
          }
          if (survives) operations.push_back(std::move(op));
        });
  }
  plan.as_object().set("operations", std::move(operations));
  return std::move(plan);
}

json::Value id_list_op(std::string_view name, const IdTable& table, const IdList& ids) {
  json::Object op;
  op.set("op", name);
  op.set("span_ids", id_array(table, ids));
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

std::string collapse_and_cut(std::string_view s, size_t n) {
  return std::string(text::prefix_chars(text::collapse_whitespace(s), n));
}

}  // namespace orvex::model
