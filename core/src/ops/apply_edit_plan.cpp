#include "ops/apply_edit_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/lenient.h"
#include "model/edit_plan.h"
#include "model/project.h"
#include "ops/edit_plan_window.h"
#include "ops/validate_edit_plan.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace orvex::ops {
namespace {

using edit_plan::OpKind;
using Handle = uint32_t;
constexpr size_t kNoSpan = static_cast<size_t>(-1);

// Gives every distinct id text a small number, so that the id sets are flag
// vectors and the order list moves numbers, not strings.
class IdTable {
 public:
  Handle intern(std::string_view id) {
    auto it = index_.find(id);
    if (it != index_.end()) return it->second;
    const std::string& stored = names_.emplace_back(id);
    const Handle h = static_cast<Handle>(names_.size() - 1);
    index_.emplace(stored, h);
    return h;
  }
  const std::string& name(Handle h) const { return names_[h]; }
  size_t size() const { return names_.size(); }

 private:
  std::deque<std::string> names_;  // a deque keeps the keys of index_ in place
  std::unordered_map<std::string_view, Handle> index_;
};

// A set of interned ids that grows as new ids are added.
class HandleSet {
 public:
  void add(Handle h) {
    if (h >= bits_.size()) bits_.resize(h + 1, 0);
    if (!bits_[h]) {
      bits_[h] = 1;
      ++count_;
    }
  }
  bool has(Handle h) const { return h < bits_.size() && bits_[h]; }
  bool empty() const { return count_ == 0; }

 private:
  std::vector<char> bits_;
  size_t count_ = 0;
};

// Stable sort by start time. A NaN start compares equal to every time, so no span
// may pass one: the runs between NaN starts are sorted on their own and the NaN
// spans keep their places. Any other reading of "equal to everything" breaks the
// ordering that a sort needs.
void sort_by_start(std::vector<model::Span>& spans) {
  auto run = spans.begin();
  while (true) {
    auto stop = std::find_if(run, spans.end(),
                             [](const model::Span& s) { return std::isnan(s.start_sec); });
    std::stable_sort(run, stop, [](const model::Span& a, const model::Span& b) {
      return a.start_sec < b.start_sec;
    });
    if (stop == spans.end()) break;
    run = stop + 1;
  }
}

// The id text of each element of the array at `pointer` in the normalized plan.
std::vector<std::string> ids_at(const json::Value& plan, std::string_view pointer) {
  std::vector<std::string> out;
  const json::Value* v = plan.at_pointer(pointer);
  if (v && v->is_array()) {
    for (const json::Value& item : v->as_array()) out.push_back(json::id_text(item));
  }
  return out;
}

std::string member_id(const json::Value& op) {
  const json::Value* v = op.get("span_id");
  return v ? json::id_text(*v) : std::string();
}

int64_t integer_member(const json::Value& op, std::string_view key) {
  const json::Value* v = op.get(key);
  if (!v || !v->is_number()) return 0;
  int64_t n = 0;
  if (v->fits_i64(&n)) return n;
  return text::saturate_i64(v->number());
}

json::Value seconds_or_null(double seconds) {
  return std::isfinite(seconds) ? json::Value(seconds) : json::Value(nullptr);
}

struct Move {
  Handle id;
  int64_t position;
};

struct Compression {
  Handle anchor;
  double target;
};

// Moves `id` to index min(max(position, 0), size) of `order` (which holds it at most once).
void apply_move(std::vector<Handle>& order, Handle id, int64_t position) {
  auto found = std::find(order.begin(), order.end(), id);
  if (found != order.end()) order.erase(found);
  const size_t at =
      static_cast<size_t>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(order.size())));
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), id);
}

// Returns the text of the clip: span texts joined by spaces, white space collapsed.
// Span texts are collapsed already, so joining the non-empty ones with single
// spaces gives the collapsed text directly, in one buffer of the final size.
std::string clip_text(const std::vector<model::Span>& spans, const std::vector<size_t>& clip) {
  size_t size = 0;
  for (size_t k : clip) size += spans[k].text.size() + 1;
  std::string joined;
  joined.reserve(size);
  for (size_t k : clip) {
    if (spans[k].text.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += spans[k].text;
  }
  return joined;
}

// Keeps the clips up to roughly `target` seconds: whole clips while the total
// stays within 8% over the target, then the shortest prefix of the next clip
// that reaches what is left of the target (at least 4 s), then nothing more.
void trim_to_target(std::vector<std::vector<size_t>>& clips, const std::vector<model::Span>& spans,
                    double target) {
  const double limit = 1.08 * target;
  double total = 0;
  size_t kept = 0;
  for (; kept < clips.size(); ++kept) {
    if (total >= target) break;
    std::vector<size_t>& clip = clips[kept];
    const double first_start = spans[clip.front()].start_sec;
    const double d = spans[clip.back()].end_sec - first_start;
    if (total + d <= limit) {
      total += d;
      continue;
    }
    const double budget = std::max(4.0, target - total);
    size_t k = 0;
    while (k + 1 < clip.size() && !(spans[clip[k]].end_sec - first_start >= budget)) ++k;
    clip.resize(k + 1);
    ++kept;
    break;
  }
  clips.resize(kept);
}

}  // namespace

Outcome apply_edit_plan(json::Object&& request) {
  json::Value* project = request.find("project");
  json::Value* plan_in = request.find("plan");

  std::vector<model::Span> spans = model::take_transcript(project);
  sort_by_start(spans);
  IdSet span_ids;
  span_ids.reserve(spans.size());
  for (const model::Span& s : spans) span_ids.insert(s.id);

  // Only the normalized plan is read from here on.
  edit_plan::ValidationReport report =
      validate_plan(plan_in ? std::move(*plan_in) : json::Value(), span_ids);
  if (!report.ok()) {
    std::string message = "Invalid Edit Plan: ";
    for (size_t i = 0; i < report.errors.size(); ++i) {
      if (i > 0) message += "; ";
      message += report.errors[i].message;
    }
    return Outcome::rejected(std::move(message));
  }
  const json::Value& plan = *report.plan;

  // Span handles are interned first, in transcript order, so that walking the
  // handles in number order visits transcript ids in transcript order and then
  // the plan's other ids in the order the plan first names them.
  IdTable ids;
  std::vector<Handle> span_handle(spans.size());
  for (size_t k = 0; k < spans.size(); ++k) span_handle[k] = ids.intern(spans[k].id);
  std::vector<size_t> last_span(ids.size(), kNoSpan);
  for (size_t k = 0; k < spans.size(); ++k) last_span[span_handle[k]] = k;

  HandleSet excluded, must_keep, touched, protected_ids;
  for (const std::string& id : ids_at(plan, "/constraints/exclude_span_ids")) {
    excluded.add(ids.intern(id));
  }
  for (const std::string& id : ids_at(plan, "/constraints/must_keep_span_ids")) {
    must_keep.add(ids.intern(id));
  }
  const json::Value* strategy_in = plan.get("strategy");
  std::optional<std::string> strategy;
  if (strategy_in && strategy_in->is_string()) strategy = strategy_in->as_string();

  std::vector<Handle> keep_list;
  std::vector<Move> moves;
  std::vector<Compression> compressions;
  std::vector<std::pair<Handle, std::string>> label_ops;
  bool names_positively = false;
  const json::Value* operations = plan.get("operations");
  for (const json::Value& op : operations->as_array()) {
    const json::Value* name = op.get("op");
    const std::optional<OpKind> kind =
        name && name->is_string() ? edit_plan::op_kind(name->as_string()) : std::nullopt;
    if (!kind) continue;
    auto each_listed = [&](auto&& fn) {
      if (const json::Value* list = op.get("span_ids"); list && list->is_array()) {
        for (const json::Value& id : list->as_array()) fn(ids.intern(json::id_text(id)));
      }
    };
    switch (*kind) {
      case OpKind::Pin:
        names_positively = true;
        each_listed([&](Handle h) {
          must_keep.add(h);
          touched.add(h);
          protected_ids.add(h);
        });
        break;
      case OpKind::Keep:
        names_positively = true;
        each_listed([&](Handle h) {
          touched.add(h);
          keep_list.push_back(h);
          protected_ids.add(h);
        });
        break;
      case OpKind::Move: {
        const Handle h = ids.intern(member_id(op));
        moves.push_back({h, integer_member(op, "position")});
        touched.add(h);
        break;
      }
      case OpKind::Label: {
        names_positively = true;
        const Handle h = ids.intern(member_id(op));
        const json::Value* role = op.get("role");
        label_ops.emplace_back(
            h, role && role->is_string() ? std::string(role->as_string()) : std::string());
        touched.add(h);
        protected_ids.add(h);
        break;
      }
      case OpKind::Delete:
        each_listed([&](Handle h) { excluded.add(h); });
        break;
      case OpKind::Compress: {
        const Handle h = ids.intern(member_id(op));
        const json::Value* target = op.get("target_seconds");
        compressions.push_back({h, target ? target->number() : 0.0});
        touched.add(h);
        break;
      }
      case OpKind::SetStrategy: {
        const json::Value* s = op.get("strategy");
        strategy = s && s->is_string() ? s->as_string() : std::string();
        break;
      }
    }
  }
  last_span.resize(ids.size(), kNoSpan);

  // Selected set: what the plan names (when it names anything to keep), else
  // everything in the transcript; never what it excludes.
  const bool positive = !touched.empty() || names_positively;
  std::vector<char> selected(ids.size(), 0);
  for (Handle h = 0; h < ids.size(); ++h) {
    const bool wanted = positive ? (touched.has(h) || must_keep.has(h)) : last_span[h] != kNoSpan;
    selected[h] = wanted && !excluded.has(h);
  }

  // Order: the keep list (or the transcript), then the remaining selected ids.
  // Those remaining ids go in handle order: transcript order for ids that name
  // spans, then the order in which the plan first names the others.
  std::vector<Handle> order;
  std::vector<char> in_order(ids.size(), 0);
  auto push_order = [&](Handle h) {
    if (selected[h] && !in_order[h]) {
      in_order[h] = 1;
      order.push_back(h);
    }
  };
  if (!keep_list.empty()) {
    for (Handle h : keep_list) push_order(h);
  } else {
    for (Handle h : span_handle) push_order(h);
  }
  for (Handle h = 0; h < ids.size(); ++h) push_order(h);

  std::stable_sort(moves.begin(), moves.end(),
                   [](const Move& a, const Move& b) { return a.position < b.position; });
  for (const Move& m : moves) {
    if (selected[m.id]) apply_move(order, m.id, m.position);
  }

  // Each compression keeps the protected ids (kept, pinned, labelled) that were
  // selected, drops every other selected id, and adds its window. Folded over the
  // whole list that is: the protected ids selected before the first compression
  // or inside any earlier window, plus the last window whole. Computing it that
  // way keeps many compressions linear in the span count.
  if (!compressions.empty() && !spans.empty()) {
    std::vector<double> starts(spans.size()), ends(spans.size());
    for (size_t k = 0; k < spans.size(); ++k) {
      starts[k] = spans[k].start_sec;
      ends[k] = spans[k].end_sec;
    }
    const edit_plan::CompressWindowFinder finder(starts, ends);
    std::vector<edit_plan::SpanRange> windows;
    for (const Compression& c : compressions) {
      const size_t i = last_span[c.anchor];
      if (i != kNoSpan) windows.push_back(finder.window(i, c.target));
    }
    if (!windows.empty()) {
      std::vector<int> coverage(spans.size() + 1, 0);
      for (size_t w = 0; w + 1 < windows.size(); ++w) {
        ++coverage[windows[w].lo];
        --coverage[windows[w].hi + 1];
      }
      for (Handle h = 0; h < ids.size(); ++h) selected[h] = selected[h] && protected_ids.has(h);
      int depth = 0;
      for (size_t k = 0; k < spans.size(); ++k) {
        depth += coverage[k];
        if (depth > 0 && protected_ids.has(span_handle[k])) selected[span_handle[k]] = 1;
      }
      for (size_t k = windows.back().lo; k <= windows.back().hi; ++k) selected[span_handle[k]] = 1;
    }
  }

  const json::Value* preserve = plan.at_pointer("/constraints/preserve_order");
  const bool plan_order = (preserve && preserve->is_string() &&
                           (preserve->as_string() == "free" || preserve->as_string() == "story")) ||
                          strategy == "directed_story";

  std::vector<std::vector<size_t>> clips;
  if (plan_order) {
    size_t previous = kNoSpan;
    for (Handle h : order) {
      const size_t k = last_span[h];
      if (!selected[h] || k == kNoSpan) continue;
      if (!clips.empty() && previous != kNoSpan && k == previous + 1) {
        clips.back().push_back(k);
      } else {
        clips.push_back({k});
      }
      previous = k;
    }
  } else {
    bool open = false;
    for (size_t k = 0; k < spans.size(); ++k) {
      if (!selected[span_handle[k]]) {
        open = false;
      } else if (open) {
        clips.back().push_back(k);
      } else {
        clips.push_back({k});
        open = true;
      }
    }
  }

  if (const json::Value* target = plan.get("target_duration"); target && target->is_number()) {
    const double t = target->number();
    if (t > 0) trim_to_target(clips, spans, t);
  }

  std::vector<const std::string*> label_of(ids.size(), nullptr);
  json::Object labels;
  for (const auto& [h, role] : label_ops) {
    label_of[h] = &role;
    labels.set(ids.name(h), role);
  }

  const std::string uri = model::source_uri(project);
  json::Array playlist;
  json::Array kept_ids;
  double kept_seconds = 0;
  for (size_t c = 0; c < clips.size(); ++c) {
    const std::vector<size_t>& clip = clips[c];
    const double start = spans[clip.front()].start_sec;
    const double end = spans[clip.back()].end_sec;
    json::Object item;
    json::Array sentence_ids;
    const std::string* topic = nullptr;
    for (size_t k : clip) {
      sentence_ids.emplace_back(spans[k].id);
      kept_ids.emplace_back(spans[k].id);
      if (!topic) topic = label_of[span_handle[k]];
    }
    item.set("endSec", seconds_or_null(end));
    item.set("id", "edit_" + std::to_string(c + 1));
    item.set("judgeBackend", "edit_plan");
    item.set("judgeReason", topic ? "role:" + *topic : std::string("edit_plan"));
    item.set("sentenceIds", std::move(sentence_ids));
    item.set("sourceEndMs", json::Value::integer(text::seconds_to_ms(end)));
    item.set("sourceStartMs", json::Value::integer(text::seconds_to_ms(start)));
    item.set("startSec", seconds_or_null(start));
    item.set("text", clip_text(spans, clip));
    if (topic) item.set("topicLabel", *topic);
    item.set("uri", uri);
    playlist.emplace_back(std::move(item));
    const double s = std::isfinite(start) ? start : 0.0;
    const double e = std::isfinite(end) ? end : 0.0;
    kept_seconds += std::max(0.0, e - s);
  }

  std::vector<std::string> deleted;
  for (Handle h = 0; h < ids.size(); ++h) {
    if (excluded.has(h)) deleted.push_back(ids.name(h));
  }
  std::sort(deleted.begin(), deleted.end());
  json::Array deleted_ids;
  for (std::string& id : deleted) deleted_ids.emplace_back(std::move(id));
  json::Array warnings;
  for (edit_plan::Issue& w : report.warnings) warnings.emplace_back(std::move(w.message));

  json::Object result;
  result.set("deletedSpanIds", std::move(deleted_ids));
  result.set("keptDurationSec", text::round_to(kept_seconds, 2));
  result.set("keptSpanIds", std::move(kept_ids));
  result.set("labels", std::move(labels));
  result.set("playlist", std::move(playlist));
  result.set("strategy", strategy ? json::Value(*strategy) : json::Value(nullptr));
  result.set("warnings", std::move(warnings));
  return Outcome::ok(std::move(result));
}

}  // namespace orvex::ops
