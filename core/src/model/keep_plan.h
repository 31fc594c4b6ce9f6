// Keep-plan routines shared by the hybrid-keep operations: reading a raw plan's
// kept span ids, indexing a project's spans and rewriting a plan's operations
// around a new keep list (promotional speech is spotted in promotional.h). None
// of them fails: values of the wrong shape give empty lists, empty texts or
// unchanged plans.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/value.h"
#include "model/promotional.h"
#include "ops/id_set.h"
#include "text/convert.h"
#include "text/unicode.h"

namespace orvex::ops {

// Span ids are compared byte for byte: case-sensitive, untrimmed.
// Ids are short: a compact string keeps them inside the list.
using Id = json::CompactString;
using IdList = std::vector<Id>;
// Span id -> the span's JSON value; the pointers refer into the indexed project.
// Looked up by views, so that a lookup builds no string.
struct IdHash {
  using is_transparent = void;
  size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
};
using SpanIndex = std::unordered_map<std::string, const json::Value*, IdHash, std::equal_to<>>;

// Returns the text with runs of White_Space joined by one space and no blank at either end.
using text::collapse_whitespace;

// Returns the span id of a value: a string unchanged, anything else its compact JSON text.
inline std::string value_to_id(const json::Value& v) {
  return text::id_text(v);
}

// Returns the ids kept, pinned, moved, labelled or compressed by a raw plan, first
// occurrences in order; [] when the plan is not an object or has no operation array.
IdList plan_keep_ids(const json::Value& plan);
// The same, and `set` becomes the set of the returned ids. It views the list's
// strings: the list must outlive it and must not grow.
IdList plan_keep_ids(const json::Value& plan, IdSet& set);
// The ids of plan_keep_ids(plan) that are in `among`, in the same order.
IdList plan_keep_ids_among(const json::Value& plan, const IdSet& among);

// Returns the spans of `project.transcript` by id (a later span replaces an earlier
// one); empty when there is no transcript array. The project must outlive the index.
SpanIndex span_text_index(const json::Value& project);
SpanIndex span_text_index(json::Value&&) = delete;

// Returns the `text` string of the span indexed under `id`; "" when absent or not a string.
std::string_view span_text(const SpanIndex& index, std::string_view id);

// Returns the plan, which the caller gives up, with its operations replaced by a
// keep of `keep` followed by the old operations that still apply to it (old keeps
// and deletes dropped; survivors are moved, not copied); a plan that is not an
// object is returned unchanged.
json::Value apply_keep_filter(json::Value&& plan, const IdList& keep);
// The same with `kept`, the set of the ids in `keep`, already built.
json::Value apply_keep_filter(json::Value&& plan, const IdList& keep, const IdSet& kept);

// Returns the ids as a JSON array of strings.
json::Value id_array(const IdList& ids);
// Returns the set of the ids; the list must outlive it and stay unchanged.
IdSet id_set(const IdList& ids);
IdSet id_set(IdList&&) = delete;
// Returns the list without later duplicates (first occurrences stay, in order).
IdList without_duplicates(const IdList& ids);
// Returns the ids of a request's list member (array of strings or null); [] when absent or null.
IdList request_id_list(const json::Object& request, std::string_view key);
// Returns the `op` string of an operation object; "" for non-objects and non-string names.
std::string_view op_name(const json::Value& operation);
// Returns the first `n` scalar values of `s` after white-space collapsing.
std::string collapse_and_cut(std::string_view s, size_t n);

}  // namespace orvex::ops
