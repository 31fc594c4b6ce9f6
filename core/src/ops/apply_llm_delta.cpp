// apply_llm_delta: applies a language model's small change list (deletions, one
// move, labels) to the rule plan, conservatively.
#include "ops/apply_llm_delta.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/white_space.h"
#include "json/convert.h"
#include "json/fields.h"
#include "model/keep_plan.h"
#include "model/raw_ids.h"
#include "model/request_shapes.h"
#include "regex/pattern.h"
#include "text/unicode.h"

namespace orvex::ops {
namespace {

using model::IdBits;
using model::IdList;
using model::IdNum;
using model::IdTable;

// At most twelve request tokens count.
constexpr size_t kMaxRequestTokens = 12;
// A span with fewer than ten non-white-space code points counts as short, and short spans may be
// deleted.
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
  // Mixed tokens come first and so survive the cut; a mixed token's Latin tail is also found again
  // as a Latin word, so tokens may repeat.
  if (tokens.size() > kMaxRequestTokens) tokens.resize(kMaxRequestTokens);
  // Mixed tokens were taken from the request as written; lower-casing them lets them match the
  // lower-cased span text.
  for (std::string& token : tokens) token = text::to_lower(token);
  return tokens;
}

// A plain substring test: the token "test" also matches "testing" inside a span.
bool mentions_request_keyword(const std::vector<std::string>& tokens, std::string_view span_text) {
  const std::string lowered = text::to_lower(span_text);
  return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
    return lowered.find(token) != std::string::npos;
  });
}

// Counts code points, not bytes; next_scalar advances i, which is why the loop has no increment.
// Example: "ok thanks" has 8 visible code points, so it is short.
bool is_short_span(std::string_view text) {
  size_t visible = 0;
  for (size_t i = 0; i < text.size();) {
    if (!base::is_white_space(text::next_scalar(text, i))) ++visible;
  }
  return visible < kShortSpanChars;
}

// What the span's text says about deleting it; the same for every request to delete it.
enum class TextVerdict : uint8_t { Unread, MentionsRequest, NotPromotional, Deletable };

// Mentioning the request only protects a span when there is an utterance, the text is non-empty
// and not promotional. Otherwise a long non-promotional span is kept, and a promotional or short
// one is deletable.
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

}  // namespace

// Walks the delta's deletions in order, each through the claim check, the cached text verdict and
// the cap. It then either falls back to the rule plan or rebuilds the operations: the surviving
// keep list, the rule's other surviving operations except moves, a delete list, the delta's move
// at the front and its labels at the end.
Outcome apply_llm_delta(const ApplyLlmDeltaRequest& request) {
  IdTable table;
  // Sized once for every id interned below: it never regrows.
  table.reserve(request.rule_plan.string_values_bound() +
                request.claim_seed_ids.string_values_bound());
  model::DeltaParts delta;
  json::read_lenient<model::DeltaParts>(model::kDeltaFields, request.delta, delta);
  const IdBits claims = model::bits_of(model::intern_raw_list(table, request.claim_seed_ids));
  // With no utterance there are no tokens, so no span is ever protected for mentioning the
  // request.
  const std::string utterance = text::collapse_whitespace(request.utterance.value_or(""));

  const model::PlanIds rule = model::read_plan_ids(table, request.rule_plan);
  IdBits kept = rule.keep_set;
  const model::SpanTexts spans(table, request.project);
  // One warning per skipped request, repeats included: kept as reply values from the start.
  json::Array warnings;
  IdList deleted;

  // At most half of the rule keeps may go, but two are always allowed.
  const size_t cap = std::max<size_t>(2, rule.keep.size() / 2);
  const std::vector<std::string> tokens =
      utterance.empty() ? std::vector<std::string>() : request_tokens(utterance);
  // Caches one verdict per id, so a repeated deletion does not judge the text again; each repeat
  // still adds its own warning.
  model::IdMap<TextVerdict> verdicts(TextVerdict::Unread);
  bool capped = false;
  std::string scratch;
  delta.deletions.for_each_element([&](const json::Raw& element) {
    // After the cap is hit, later deletions are ignored without warnings, so delta_delete_cap
    // appears once.
    if (capped) return;
    const std::optional<IdNum> found = table.find(json::id_text(element, scratch));
    // Unknown ids, ids the rule never kept and ids already deleted are skipped without a warning.
    if (!found || !kept.contains(*found)) return;
    const IdNum id = *found;
    const std::string_view id_text = table.text(id);
    if (claims.contains(id)) {
      warnings.emplace_back("delta_skip_delete_claim:" + std::string(id_text));
      return;
    }
    TextVerdict& verdict = verdicts[id];
    if (verdict == TextVerdict::Unread) {
      verdict = judge_text(spans.text(id), !utterance.empty(), tokens);
    }
    if (verdict == TextVerdict::MentionsRequest) {
      warnings.emplace_back("delta_skip_delete_claim_text:" + std::string(id_text));
      return;
    }
    if (verdict == TextVerdict::NotPromotional) {
      warnings.emplace_back("delta_skip_delete_non_promo:" + std::string(id_text));
      return;
    }
    // With 7 rule keeps the cap is max(2, 3) = 3; with 2 keeps it is max(2, 1) = 2, so both may
    // go.
    if (deleted.size() >= cap) {
      warnings.emplace_back("delta_delete_cap");
      capped = true;
      return;
    }
    kept.erase(id);
    deleted.push_back(id);
  });

  // If deletions removed every rule keep, the rule plan is returned unchanged with no deletions.
  if (kept.empty() && !rule.keep.empty()) {
    warnings.emplace_back("delta_empty_keep_fallback_rule");
    json::Object result;
    result.set("deleted", json::Array());
    result.set("plan", request.rule_plan.passed());
    result.set("warnings", std::move(warnings));
    return result;
  }

  IdList keep;
  // The keep list keeps the rule's order, minus the deleted ids.
  for (IdNum id : rule.keep) {
    if (kept.contains(id)) keep.push_back(id);
  }
  const model::PlanParts parts = model::read_plan_parts(request.rule_plan);
  json::Array operations;
  operations.push_back(model::id_list_op("keep", table, keep));
  for (const model::Survivor& s : model::surviving_operations(rule, kept)) {
    // The rule's own moves are dropped; only the delta's move can reorder.
    if (s.name != model::OpName::Move) operations.push_back(s.operation.passed());
  }
  if (!deleted.empty()) {
    operations.push_back(model::id_list_op("delete", table, deleted));
    warnings.emplace_back("delta_delete:" + std::to_string(deleted.size()));
  }

  if (delta.move.present()) {
    model::ChangeParts move;
    json::read_lenient<model::ChangeParts>(model::kChangeFields, delta.move, move);
    const std::optional<IdNum> found =
        move.span_id.present() ? table.find(json::id_text(move.span_id, scratch)) : std::nullopt;
    if (found && kept.contains(*found)) {
      int64_t position = 0;
      // A missing position, or one that does not fit in 64 bits, becomes 0.
      if (!move.position.fits_i64(&position)) position = 0;
      operations.insert(operations.begin(), model::move_op(position, table.text(*found)));
      warnings.emplace_back("delta_move");
    }
  }

  delta.labels.for_each_element([&](const json::Raw& element) {
    if (!element.is_object()) return;
    model::ChangeParts label;
    json::read_lenient<model::ChangeParts>(model::kChangeFields, element, label);
    if (!label.span_id.present() || label.role.empty()) return;
    const std::optional<IdNum> found = table.find(json::id_text(label.span_id, scratch));
    // An empty id names no span, even where a span has the empty id.
    if (!found || table.text(*found).empty() || !kept.contains(*found)) return;
    operations.push_back(model::label_op(label.role, table.text(*found)));
  });

  std::string rationale = text::collapse_whitespace(delta.rationale);
  if (rationale.empty()) {
    // With no rationale from the delta, the rule's rationale gets " · delta_revise" appended;
    // either text is then collapsed and cut to kRationaleChars.
    rationale = std::string(model::rationale_of(parts)) + " \u00B7 delta_revise";
  }
  rationale = model::collapse_and_cut(rationale, model::kRationaleChars);

  json::Value plan = request.rule_plan.passed();
  // A rule plan that is not an object is returned as passed.
  if (request.rule_plan.is_object()) {
    json::Object out = json::passed_members(request.rule_plan);
    out.set("operations", std::move(operations));
    out.set("rationale_short", rationale);
    plan = std::move(out);
  }

  json::Object result;
  // Lists the deleted ids in the order their deletions were accepted.
  result.set("deleted", model::id_array(table, deleted));
  result.set("plan", std::move(plan));
  result.set("warnings", std::move(warnings));
  return result;
}

}  // namespace orvex::ops
