#include "ops/apply_edit_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/edit_plan.h"
#include "model/id_table.h"
#include "model/project.h"
#include "ops/edit_plan_order.h"
#include "ops/edit_plan_window.h"
#include "ops/validate_edit_plan.h"
#include "text/numbers.h"

namespace orvex::ops {
namespace {

using model::IdBits;
using model::IdList;
using model::IdMap;
using model::IdNum;
using model::IdTable;
using model::SpanRecord;
using model::edit_plan::Operation;
using model::edit_plan::OpKind;
using model::edit_plan::Plan;

constexpr uint32_t kNoSpan = UINT32_MAX;

// The transcript as the edit sees it: spans sorted by start, their texts, and
// for each id the index of the last span that carries it.
struct Spans {
  model::Transcript transcript;  // its spans sorted
  IdMap<uint32_t> last{kNoSpan};

  const std::vector<SpanRecord>& sorted() const { return transcript.spans; }
};

// What the plan's operations say, gathered in one pass over them.
struct Gathered {
  IdBits excluded, must_keep, touched, protected_ids;
  bool names_positively = false;
  bool has_keep = false;
  std::vector<const Operation*> moves;
  std::vector<const Operation*> compressions;
  std::vector<const Operation*> labels;
  std::optional<std::string> strategy;
};

// A clip: the sorted spans first..last, inclusive. Both ways of building clips
// only ever extend a clip by the span right after its last one.
struct Clip {
  uint32_t first;
  uint32_t last;
};

// Stable sort by start time. A NaN start compares equal to every time, so no span
// may pass one: the runs between NaN starts are sorted on their own and the NaN
// spans keep their places. Any other reading of "equal to everything" breaks the
// ordering that a sort needs.
void sort_by_start(std::vector<SpanRecord>& spans) {
  auto run = spans.begin();
  while (true) {
    auto stop =
        std::find_if(run, spans.end(), [](const SpanRecord& s) { return std::isnan(s.start_sec); });
    auto earlier = [](const SpanRecord& a, const SpanRecord& b) {
      return a.start_sec < b.start_sec;
    };
    // Transcripts mostly come in time order, and a stable sort borrows a buffer
    // of half the records even then.
    if (!std::is_sorted(run, stop, earlier)) std::stable_sort(run, stop, earlier);
    if (stop == spans.end()) break;
    run = stop + 1;
  }
}

Result<Spans> read_sorted_spans(const model::Project& project, IdTable& table) {
  Result<model::Transcript> transcript = model::read_transcript(project, table);
  if (!transcript.ok()) return std::move(transcript).error();
  Spans spans{std::move(transcript).value()};
  sort_by_start(spans.transcript.spans);
  for (size_t k = 0; k < spans.sorted().size(); ++k) {
    spans.last[spans.sorted()[k].id] = static_cast<uint32_t>(k);
  }
  return spans;
}

std::string rejection_message(const model::edit_plan::ValidationReport& report) {
  std::string message = "Invalid Edit Plan: ";
  for (size_t i = 0; i < report.errors.size(); ++i) {
    if (i > 0) message += "; ";
    message += model::edit_plan::error_message(report.errors[i]);
  }
  return message;
}

Gathered gather(const Plan& plan) {
  Gathered g;
  if (plan.constraints) {
    for (IdNum id : plan.constraints->exclude) g.excluded.insert(id);
    for (IdNum id : plan.constraints->must_keep) g.must_keep.insert(id);
  }
  g.strategy = plan.strategy;
  for (const Operation& op : plan.operations) {
    switch (op.kind) {
      case OpKind::Pin:
        g.names_positively = true;
        for (IdNum id : plan.ids_of(op)) {
          g.must_keep.insert(id);
          g.touched.insert(id);
          g.protected_ids.insert(id);
        }
        break;
      case OpKind::Keep:
        g.names_positively = true;
        g.has_keep = true;
        for (IdNum id : plan.ids_of(op)) {
          g.touched.insert(id);
          g.protected_ids.insert(id);
        }
        break;
      case OpKind::Move:
        g.moves.push_back(&op);
        g.touched.insert(op.id);
        break;
      case OpKind::Label:
        g.names_positively = true;
        g.labels.push_back(&op);
        g.touched.insert(op.id);
        g.protected_ids.insert(op.id);
        break;
      case OpKind::Delete:
        for (IdNum id : plan.ids_of(op)) g.excluded.insert(id);
        break;
      case OpKind::Compress:
        g.compressions.push_back(&op);
        g.touched.insert(op.id);
        break;
      case OpKind::SetStrategy:
        g.strategy = std::string(plan.text_of(op));
        break;
    }
  }
  return g;
}

// Selected set: what the plan names (when it names anything to keep), else
// everything in the transcript; never what it excludes.
IdBits select(const Gathered& g, const Spans& spans, const IdTable& table) {
  const bool positive = !g.touched.empty() || g.names_positively;
  IdBits selected(table);
  for (size_t k = 0; k < table.size(); ++k) {
    const IdNum id{static_cast<uint32_t>(k)};
    const bool wanted = positive ? g.touched.contains(id) || g.must_keep.contains(id)
                                 : spans.last.get(id) != kNoSpan;
    if (wanted && !g.excluded.contains(id)) selected.insert(id);
  }
  return selected;
}

// Calls `fn` on every id the plan names, in plan order: the constraint lists,
// then each operation's ids.
template <typename Fn>
void for_each_plan_id(const Plan& plan, Fn&& fn) {
  if (plan.constraints) {
    for (IdNum id : plan.constraints->exclude) fn(id);
    for (IdNum id : plan.constraints->must_keep) fn(id);
  }
  for (const Operation& op : plan.operations) {
    switch (op.kind) {
      case OpKind::Keep:
      case OpKind::Pin:
      case OpKind::Delete:
        for (IdNum id : plan.ids_of(op)) fn(id);
        break;
      case OpKind::Move:
      case OpKind::Label:
      case OpKind::Compress:
        fn(op.id);
        break;
      case OpKind::SetStrategy:
        break;
    }
  }
}

// Order: the keep list (or the transcript), then the remaining selected ids:
// those that name spans in transcript order, then the others in the order in
// which the plan first names them. Each id once.
IdList initial_order(const Plan& plan, const Gathered& g, const Spans& spans,
                     const IdBits& selected) {
  IdList order;
  IdBits in_order;
  auto push = [&](IdNum id) {
    if (selected.contains(id) && in_order.insert(id)) order.push_back(id);
  };
  if (g.has_keep) {
    for (const Operation& op : plan.operations) {
      if (op.kind != OpKind::Keep) continue;
      for (IdNum id : plan.ids_of(op)) push(id);
    }
  }
  for (const SpanRecord& s : spans.sorted()) push(s.id);
  for_each_plan_id(plan, push);
  return order;
}

// Applies the moves in order of position (stably), each to a selected id.
void apply_moves(std::vector<const Operation*> moves, const IdBits& selected, IdList& order) {
  std::erase_if(moves, [&](const Operation* m) { return !selected.contains(m->id); });
  if (moves.empty()) return;
  std::stable_sort(moves.begin(), moves.end(),
                   [](const Operation* a, const Operation* b) { return a->number < b->number; });
  MoveOrder tree(order);
  for (const Operation* m : moves) tree.move(m->id, m->number);
  order = tree.ids();
}

// Each compression keeps the protected ids (kept, pinned, labelled) that were
// selected, drops every other selected id, and adds its window. Folded over the
// whole list that is: the protected ids selected before the first compression
// or inside any earlier window, plus the last window whole. Computing it that
// way keeps many compressions linear in the span count.
void apply_compressions(const Gathered& g, const Spans& spans, const IdTable& table,
                        IdBits& selected) {
  const std::vector<SpanRecord>& sorted = spans.sorted();
  std::vector<const Operation*> anchored;
  for (const Operation* c : g.compressions) {
    if (spans.last.get(c->id) != kNoSpan) anchored.push_back(c);
  }
  if (anchored.empty()) return;
  std::vector<double> starts(sorted.size()), ends(sorted.size());
  for (size_t k = 0; k < sorted.size(); ++k) {
    starts[k] = sorted[k].start_sec;
    ends[k] = sorted[k].end_sec;
  }
  const CompressWindowFinder finder(std::move(starts), std::move(ends));
  std::vector<SpanRange> windows;
  windows.reserve(anchored.size());
  for (const Operation* c : anchored) {
    windows.push_back(finder.window(spans.last.get(c->id), static_cast<double>(c->number)));
  }
  std::vector<int32_t> coverage(sorted.size() + 1, 0);
  for (size_t w = 0; w + 1 < windows.size(); ++w) {
    ++coverage[windows[w].lo];
    --coverage[windows[w].hi + 1];
  }
  IdBits kept(table);
  int32_t depth = 0;
  for (size_t k = 0; k < sorted.size(); ++k) {
    depth += coverage[k];
    const IdNum id = sorted[k].id;
    if (depth > 0 && g.protected_ids.contains(id)) kept.insert(id);
  }
  for (size_t k = 0; k < table.size(); ++k) {
    const IdNum id{static_cast<uint32_t>(k)};
    if (selected.contains(id) && g.protected_ids.contains(id)) kept.insert(id);
  }
  for (size_t k = windows.back().lo; k <= windows.back().hi; ++k) kept.insert(sorted[k].id);
  selected = std::move(kept);
}

bool plays_in_plan_order(const Plan& plan, const Gathered& g) {
  const std::optional<std::string>* preserve =
      plan.constraints ? &plan.constraints->preserve_order : nullptr;
  return (preserve && *preserve && (**preserve == "free" || **preserve == "story")) ||
         g.strategy == "directed_story";
}

// Plan order: the order's selected spans, a new clip wherever the next span is
// not the one right after the previous.
std::vector<Clip> clips_in_plan_order(const IdList& order, const IdBits& selected,
                                      const Spans& spans) {
  std::vector<Clip> clips;
  for (IdNum id : order) {
    const uint32_t k = spans.last.get(id);
    if (!selected.contains(id) || k == kNoSpan) continue;
    if (!clips.empty() && k == clips.back().last + 1) {
      clips.back().last = k;
    } else {
      clips.push_back({k, k});
    }
  }
  return clips;
}

// Transcript order: the maximal runs of selected spans.
std::vector<Clip> clips_in_transcript_order(const IdBits& selected, const Spans& spans) {
  std::vector<Clip> clips;
  bool open = false;
  for (size_t k = 0; k < spans.sorted().size(); ++k) {
    const auto at = static_cast<uint32_t>(k);
    if (!selected.contains(spans.sorted()[k].id)) {
      open = false;
    } else if (open) {
      clips.back().last = at;
    } else {
      clips.push_back({at, at});
      open = true;
    }
  }
  return clips;
}

// Keeps the clips up to roughly `target` seconds: whole clips while the total
// stays within 8% over the target, then the shortest prefix of the next clip
// that reaches what is left of the target (at least 4 s), then nothing more.
void trim_to_target(std::vector<Clip>& clips, const std::vector<SpanRecord>& spans, double target) {
  const double limit = 1.08 * target;
  double total = 0;
  size_t kept = 0;
  for (; kept < clips.size(); ++kept) {
    if (total >= target) break;
    Clip& clip = clips[kept];
    const double first_start = spans[clip.first].start_sec;
    const double d = spans[clip.last].end_sec - first_start;
    if (total + d <= limit) {
      total += d;
      continue;
    }
    const double budget = std::max(4.0, target - total);
    uint32_t k = clip.first;
    while (k < clip.last && !(spans[k].end_sec - first_start >= budget)) ++k;
    clip.last = k;
    ++kept;
    break;
  }
  clips.resize(kept);
}

json::Value seconds_or_null(double seconds) {
  return std::isfinite(seconds) ? json::Value(seconds) : json::Value(nullptr);
}

// Returns the text of the clip: span texts joined by spaces, white space collapsed.
// Span texts are collapsed already, so joining the non-empty ones with single
// spaces gives the collapsed text directly, in one buffer of the final size.
std::string clip_text(const Clip& clip, const model::Transcript& transcript) {
  size_t size = 0;
  for (uint32_t k = clip.first; k <= clip.last; ++k) size += transcript.spans[k].text_size + 1;
  std::string joined;
  joined.reserve(size);
  for (uint32_t k = clip.first; k <= clip.last; ++k) {
    const std::string_view text = transcript.text(transcript.spans[k]);
    if (text.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  return joined;
}

// What the reply needs beside the clips.
struct RenderInput {
  const Spans& spans;
  const IdTable& table;
  const IdMap<const Operation*>& label_of;
  const std::string& uri;
  const Plan& plan;
};

json::Value playlist_item(const Clip& clip, size_t index, const RenderInput& in,
                          json::Array& kept_ids, double& kept_seconds) {
  const std::vector<SpanRecord>& spans = in.spans.sorted();
  const double start = spans[clip.first].start_sec;
  const double end = spans[clip.last].end_sec;
  json::Array sentence_ids;
  sentence_ids.reserve(clip.last - clip.first + 1);
  const Operation* label = nullptr;
  for (uint32_t k = clip.first; k <= clip.last; ++k) {
    const std::string_view id = in.table.text(spans[k].id);
    sentence_ids.emplace_back(id);
    kept_ids.emplace_back(id);
    if (!label) label = in.label_of.get(spans[k].id);
  }
  const double s = std::isfinite(start) ? start : 0.0;
  const double e = std::isfinite(end) ? end : 0.0;
  kept_seconds += std::max(0.0, e - s);

  std::vector<json::Member> members;
  members.reserve(11);
  members.emplace_back("endSec", seconds_or_null(end));
  members.emplace_back("id", "edit_" + std::to_string(index + 1));
  members.emplace_back("judgeBackend", "edit_plan");
  const std::optional<std::string_view> topic =
      label ? std::optional(in.plan.text_of(*label)) : std::nullopt;
  members.emplace_back("judgeReason", topic ? "role:" + std::string(*topic) : "edit_plan");
  members.emplace_back("sentenceIds", std::move(sentence_ids));
  members.emplace_back("sourceEndMs", json::Value::integer(text::seconds_to_ms(end)));
  members.emplace_back("sourceStartMs", json::Value::integer(text::seconds_to_ms(start)));
  members.emplace_back("startSec", seconds_or_null(start));
  members.emplace_back("text", clip_text(clip, in.spans.transcript));
  if (topic) members.emplace_back("topicLabel", *topic);
  members.emplace_back("uri", in.uri);
  return json::Object::from_members(std::move(members));
}

// Every labelled id with the role of its last label.
json::Object labels_object(const Plan& plan, const Gathered& g, const IdTable& table) {
  std::vector<json::Member> members;
  members.reserve(g.labels.size());
  for (const Operation* op : g.labels) members.emplace_back(table.text(op->id), plan.text_of(*op));
  return json::Object::from_members(std::move(members));
}

// The excluded ids in ascending byte order.
json::Value deleted_ids(const IdBits& excluded, const IdTable& table) {
  IdList ids;
  ids.reserve(excluded.size());
  for (size_t k = 0; k < table.size(); ++k) {
    const IdNum id{static_cast<uint32_t>(k)};
    if (excluded.contains(id)) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end(),
            [&](IdNum a, IdNum b) { return table.text(a) < table.text(b); });
  return model::id_array(table, ids);
}

json::Value render(const std::vector<Clip>& clips, const Gathered& g, const RenderInput& in,
                   json::Array warnings) {
  json::Array playlist;
  playlist.reserve(clips.size());
  json::Array kept_ids;
  double kept_seconds = 0;
  for (size_t c = 0; c < clips.size(); ++c) {
    playlist.push_back(playlist_item(clips[c], c, in, kept_ids, kept_seconds));
  }
  std::vector<json::Member> members;
  members.reserve(7);
  members.emplace_back("deletedSpanIds", deleted_ids(g.excluded, in.table));
  members.emplace_back("keptDurationSec", text::round_to(kept_seconds, 2));
  members.emplace_back("keptSpanIds", std::move(kept_ids));
  members.emplace_back("labels", labels_object(in.plan, g, in.table));
  members.emplace_back("playlist", std::move(playlist));
  members.emplace_back("strategy", g.strategy ? json::Value(*g.strategy) : json::Value(nullptr));
  members.emplace_back("warnings", std::move(warnings));
  return json::Object::from_members(std::move(members));
}

}  // namespace

Outcome apply_edit_plan(const ApplyEditPlanRequest& request) {
  const model::Project project = model::read_project(request.project);
  IdTable table;
  Result<Spans> read = read_sorted_spans(project, table);
  if (!read.ok()) return std::move(read).error();
  const Spans& spans = read.value();
  IdBits span_ids(table);
  for (const SpanRecord& s : spans.sorted()) span_ids.insert(s.id);

  Result<model::edit_plan::ValidationReport> validated =
      validate_plan(request.plan, table, span_ids);
  if (!validated.ok()) return std::move(validated).error();
  const model::edit_plan::ValidationReport& report = validated.value();
  if (!report.ok()) return Error::rejected(rejection_message(report));
  const Plan& plan = *report.plan;

  const Gathered g = gather(plan);
  IdBits selected = select(g, spans, table);
  IdList order = initial_order(plan, g, spans, selected);
  apply_moves(g.moves, selected, order);
  if (!g.compressions.empty()) apply_compressions(g, spans, table, selected);

  std::vector<Clip> clips = plays_in_plan_order(plan, g)
                                ? clips_in_plan_order(order, selected, spans)
                                : clips_in_transcript_order(selected, spans);
  IdList().swap(order);
  if (plan.target_duration && plan.target_duration->is_number()) {
    const double t = plan.target_duration->number();
    if (t > 0) trim_to_target(clips, spans.sorted(), t);
  }

  IdMap<const Operation*> label_of(nullptr);
  for (const Operation* op : g.labels) label_of[op->id] = op;
  const std::string uri(project.source_uri);
  const RenderInput in{spans, table, label_of, uri, plan};
  return render(clips, g, in, model::edit_plan::warning_messages(report, table));
}

}  // namespace orvex::ops
