// apply_llm_delta: applies a language model's small change list (deletions, one
// move, labels) to the rule plan, conservatively.
#include <algorithm>
#include <string>
#include <vector>

#include "json/lenient.h"
#include "model/keep_plan.h"
#include "ops/hybrid_keep.h"
#include "regex/pattern.h"
#include "text/unicode.h"

namespace orvex::ops {
namespace {

using model::IdBits;
using model::IdList;
using model::IdNum;
using model::IdTable;

constexpr size_t kMaxRequestTokens = 12;
constexpr size_t kShortSpanChars = 10;

// The words of the user's request that a span must not mention to be deleted:
// CJK-led product words on the request as written, then Latin words of four
// letters or more on its lower-cased form; at most the first twelve count.
std::vector<std::string> request_tokens(const std::string& request) {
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
  if (tokens.size() > kMaxRequestTokens) tokens.resize(kMaxRequestTokens);
  for (std::string& token : tokens) token = text::to_lower(token);
  return tokens;
}

bool mentions_request_keyword(const std::vector<std::string>& tokens, std::string_view span_text) {
  const std::string lowered = text::to_lower(span_text);
  return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
    return lowered.find(token) != std::string::npos;
  });
}

bool is_short_span(std::string_view text) {
  size_t visible = 0;
  for (size_t i = 0; i < text.size();) {
    if (!text::is_white_space(text::next_scalar(text, i))) ++visible;
  }
  return visible < kShortSpanChars;
}

// What the span's text says about deleting it; the same for every request to delete it.
enum class TextVerdict : uint8_t { Unread, MentionsRequest, NotPromotional, Deletable };

TextVerdict judge_text(std::string_view span_text, bool has_utterance,
                       const std::vector<std::string>& tokens) {
  const std::string text = text::collapse_whitespace(span_text);
  const bool promotional = model::is_promotional(text);
  if (has_utterance && !text.empty() && !promotional && !tokens.empty() &&
      mentions_request_keyword(tokens, text)) {
    return TextVerdict::MentionsRequest;
  }
  if (!promotional && !is_short_span(text)) return TextVerdict::NotPromotional;
  return TextVerdict::Deletable;
}

// The requested deletions: `delete_span_ids`, or `deleteSpanIds` only when the first is absent.
const json::Array* deletion_list(const json::Value& delta) {
  const json::Value* list = delta.get("delete_span_ids");
  if (list == nullptr) list = delta.get("deleteSpanIds");
  return list != nullptr && list->is_array() ? &list->as_array() : nullptr;
}

// The span id of an operation-like object: `span_id`, else `spanId`; nullptr when neither.
const json::Value* span_id_or_alias(const json::Value& object) {
  const json::Value* v = object.get("span_id");
  return v != nullptr ? v : object.get("spanId");
}

}  // namespace

Outcome apply_llm_delta(json::Object&& request) {
  IdTable table;
  const json::Value& delta = json::member_or_null(request, "delta");
  const IdBits claims = model::bits_of(model::intern_list(table, request.find("claim_seed_ids")));
  const std::string utterance =
      text::collapse_whitespace(json::string_or_empty(request.find("utterance")));

  const model::PlanIds rule =
      model::read_plan_ids(table, json::member_or_null(request, "rule_plan"));
  IdBits kept = rule.keep_set;
  const model::SpanTexts spans(table, json::member_or_null(request, "project"));
  // One warning per skipped request, repeats included: kept as reply values from the start.
  json::Array warnings;
  IdList deleted;

  // At most half of the rule keeps may go, but two are always allowed.
  const size_t cap = std::max<size_t>(2, rule.keep.size() / 2);
  const std::vector<std::string> tokens =
      utterance.empty() ? std::vector<std::string>() : request_tokens(utterance);
  model::IdMap<TextVerdict> verdicts(TextVerdict::Unread);
  if (const json::Array* deletions = deletion_list(delta)) {
    for (const json::Value& element : *deletions) {
      const std::optional<IdNum> found = table.find_value(element);
      if (!found || !kept.contains(*found)) continue;
      const IdNum id = *found;
      const std::string_view id_text = table.text(id);
      if (claims.contains(id)) {
        warnings.emplace_back("delta_skip_delete_claim:" + std::string(id_text));
        continue;
      }
      TextVerdict& verdict = verdicts[id];
      if (verdict == TextVerdict::Unread) {
        verdict = judge_text(spans.text(id), !utterance.empty(), tokens);
      }
      if (verdict == TextVerdict::MentionsRequest) {
        warnings.emplace_back("delta_skip_delete_claim_text:" + std::string(id_text));
        continue;
      }
      if (verdict == TextVerdict::NotPromotional) {
        warnings.emplace_back("delta_skip_delete_non_promo:" + std::string(id_text));
        continue;
      }
      if (deleted.size() >= cap) {
        warnings.emplace_back("delta_delete_cap");
        break;
      }
      kept.erase(id);
      deleted.push_back(id);
    }
  }

  if (kept.empty() && !rule.keep.empty()) {
    warnings.emplace_back("delta_empty_keep_fallback_rule");
    json::Object result;
    result.set("deleted", json::Array());
    result.set("plan", json::take_member(request, "rule_plan"));
    result.set("warnings", std::move(warnings));
    return Outcome::ok(std::move(result));
  }

  IdList keep;
  for (IdNum id : rule.keep) {
    if (kept.contains(id)) keep.push_back(id);
  }
  json::Value plan =
      model::apply_keep_filter(json::take_member(request, "rule_plan"), table, rule, keep, kept);

  json::Array operations;
  if (json::Value* source = plan.get("operations"); source != nullptr && source->is_array()) {
    for (json::Value& op : source->as_array()) {
      const std::string_view name = model::op_name(op);
      if (name != "move" && name != "delete") operations.push_back(std::move(op));
    }
  }
  if (!deleted.empty()) {
    operations.push_back(model::id_list_op("delete", table, deleted));
    warnings.emplace_back("delta_delete:" + std::to_string(deleted.size()));
  }

  if (const json::Value* move = delta.get("move"); move != nullptr && move->is_object()) {
    const json::Value* id = span_id_or_alias(*move);
    const std::optional<IdNum> found = id != nullptr ? table.find_value(*id) : std::nullopt;
    if (found && kept.contains(*found)) {
      int64_t position = 0;
      const json::Value* given = move->get("position");
      if (given == nullptr || !given->fits_i64(&position)) position = 0;
      operations.insert(operations.begin(), model::move_op(position, table.text(*found)));
      warnings.emplace_back("delta_move");
    }
  }

  if (const json::Value* labels = delta.get("labels"); labels != nullptr && labels->is_array()) {
    for (const json::Value& label : labels->as_array()) {
      if (!label.is_object()) continue;
      const json::Value* id = span_id_or_alias(label);
      const std::string_view role = json::string_member(&label, "role");
      if (id == nullptr || role.empty()) continue;
      const std::optional<IdNum> found = table.find_value(*id);
      // An empty id names no span, even where a span has the empty id.
      if (!found || table.text(*found).empty() || !kept.contains(*found)) continue;
      operations.push_back(model::label_op(role, table.text(*found)));
    }
  }

  std::string rationale = text::collapse_whitespace(json::string_member(&delta, "rationale_short"));
  if (rationale.empty()) {
    rationale = std::string(json::string_member(&plan, "rationale_short")) + " \u00B7 delta_revise";
  }
  rationale = model::collapse_and_cut(rationale, model::kRationaleChars);

  if (plan.is_object()) {
    plan.as_object().set("operations", std::move(operations));
    plan.as_object().set("rationale_short", rationale);
  }

  json::Object result;
  result.set("deleted", model::id_array(table, deleted));
  result.set("plan", std::move(plan));
  result.set("warnings", std::move(warnings));
  return Outcome::ok(std::move(result));
}

}  // namespace orvex::ops
