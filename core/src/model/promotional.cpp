#include "model/promotional.h"

#include <string>
#include <vector>

#include "base/white_space.h"
#include "regex/required_literals.h"
#include "text/unicode.h"

namespace orvex::model {

std::span<const regex::Pattern* const> promotional_patterns() {
  // No pre-check of their own: is_promotional checks the literals of all five
  // at once, before white space is collapsed.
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
  static const regex::Pattern* const kFamilies[] = {&kBrand, &kSponsor, &kCashReward,
                                                    &kCallToAction, &kSubscribeAside};
  return kFamilies;
}

namespace {

// One scan for the literals of every family, set i for family i. The literals
// hold no white space (a space in a pattern ends a literal), so each occurs in
// a text exactly when it occurs in the text with its white space collapsed:
// the scan can run on the text as it comes.
const regex::LiteralScan& family_literals() {
  static const regex::LiteralScan scan = [] {
    std::vector<const char*> sources;
    for (const regex::Pattern* family : promotional_patterns()) sources.push_back(family->source());
    return regex::required_literals_scan(sources, base::is_white_space);
  }();
  return scan;
}

}  // namespace

bool is_promotional(std::string_view text) {
  // Most span texts hold no literal of any family: settled without a copy or the engine.
  const uint32_t may_match = family_literals().sets_that_may_match(text);
  if (may_match == 0) return false;
  const std::string collapsed = text::collapse_whitespace(text);
  if (collapsed.empty()) return false;
  const std::span<const regex::Pattern* const> families = promotional_patterns();
  for (size_t i = 0; i < families.size(); ++i) {
    if (((may_match >> i) & 1) != 0 && families[i]->is_match(collapsed)) return true;
  }
  return false;
}

}  // namespace orvex::model
