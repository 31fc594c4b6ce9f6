/*
 * Tests the keep-plan routines on JSON literals: which span ids a plan names and keeps, how each
 * operation receives its own slice of those ids, how transcript texts are looked up by id, and how
 * a plan is rewritten around a new keep list. Each case builds its own IdTable, so ids from one
 * plan never meet another's. Ids are compared as their texts through the helpers below, and
 * rewritten plans as the compact text json::write produces.
 */
#include "model/keep_plan.h"

#include <gtest/gtest.h>

#include "json/checked_text.h"
#include "json/writer.h"
#include "text/unicode.h"

namespace orvex::model {
namespace {

using J = json::CheckedText;

using Texts = std::vector<std::string>;

// Turns interned ids back into their texts, keeping order and repeats, so expectations can be
// written as strings.
Texts texts(const IdTable& table, const IdList& ids) {
  Texts out;
  for (IdNum id : ids) out.emplace_back(table.text(id));
  return out;
}

IdList intern_all(IdTable& table, const Texts& ids) {
  IdList out;
  for (const std::string& id : ids) out.push_back(table.intern(id));
  return out;
}

TEST(KeepPlan, PlanKeepIds) {
  struct Case {
    const char* plan;
    Texts want;
  };
  // In the first case the delete names no kept id (d is absent from the result), while the keep,
  // the move and the label all contribute, giving a, b, c.
  const Case cases[] = {
      {R"({"operations":[{"op":"keep","span_ids":["a","b"]},{"op":"move","span_id":"b","position":1},
          {"op":"label","span_id":"c","role":"x"},{"op":"delete","span_ids":["a","d"]}]})",
       {"a", "b", "c"}},
      // keep and pin read only span_ids; span_id is ignored for them.
      {R"({"operations":[{"op":"keep","span_id":"a"}]})", {}},
      {R"({"operations":[{"op":"pin","span_ids":"a"},{"op":"pin","span_ids":["p"]}]})", {"p"}},
      // Names are exact: no case folding, no trimming, no `ops` alias.
      {R"({"operations":[{"op":"Keep","span_ids":["a"]},{"op":" keep","span_ids":["b"]}]})", {}},
      {R"({"ops":[{"op":"keep","span_ids":["a"]}]})", {}},
      {R"({"operations":{"op":"keep","span_ids":["a"]}})", {}},
      // Ids of any JSON type become their compact text, untrimmed.
      {R"({"operations":[{"op":"keep","span_ids":[7,null," a ",1.5,{"k":[1]}]}]})",
       {"7", "null", " a ", "1.5", R"({"k":[1]})"}},
      {R"({"operations":[{"op":"compress","span_id":null},{"op":"move"},
          {"op":"set_strategy","strategy":"custom"},"keep",{"span_ids":["z"]}]})",
       {"null"}},
      {R"([{"op":"keep","span_ids":["a"]}])", {}},
      {"null", {}},
  };
  for (const Case& c : cases) {
    IdTable table;
    const J plan(c.plan);
    const PlanIds ids = read_plan_ids(table, plan.raw());
    EXPECT_EQ(texts(table, ids.keep), c.want) << c.plan;
    // keep holds first occurrences only, so its set is exactly as large as the list.
    EXPECT_EQ(ids.keep_set.size(), ids.keep.size()) << c.plan;
  }
}

// Every named id in operation order, repeats included, and each operation handed
// exactly its own ids.
TEST(KeepPlan, NamedIdsFollowTheOperations) {
  IdTable table;
  const J plan(R"({"operations":[{"op":"keep","span_ids":["a","b","a"]},
      {"op":"delete","span_ids":["x"]},{"op":"move","span_id":"b"},{"op":"pin","span_ids":"z"},
      {"op":"label"},{"op":"compress","span_id":3},{"op":"set_strategy"}]})");
  const PlanIds ids = read_plan_ids(table, plan.raw());
  // The delete's x is not named; the pin with a string span_ids and the label without span_id name
  // nothing, and compress's numeric 3 becomes the text "3".
  EXPECT_EQ(texts(table, ids.named), (Texts{"a", "b", "a", "b", "3"}));
  const char* const kNames[] = {"none", "keep",  "pin",      "delete",
                                "move", "label", "compress", "other"};
  std::vector<std::string> seen;
  for_each_operation(ids, [&](const json::Raw&, OpName name, std::span<const IdNum> own) {
    // kNames follows OpName's declaration order, so the enum value indexes it directly.
    std::string line = kNames[static_cast<int>(name)];
    for (IdNum id : own) line += " " + std::string(table.text(id));
    seen.push_back(line);
  });
  // Each operation sees only its own slice of named: the keep keeps its repeated a, and operations
  // naming nothing get an empty slice.
  EXPECT_EQ(seen, (Texts{"keep a b a", "delete", "move b", "pin", "label", "compress 3", "other"}));
}

// The keep ids among a set, first occurrences only; ids outside the table join nothing.
TEST(KeepPlan, PlanIdsAmong) {
  IdTable table;
  // Only these three ids are interned; x and y in the plan are not, so they cannot be in `among`.
  const IdBits among = bits_of(intern_all(table, {"claim-0001", "claim-0002", "c3"}));
  const J plan(R"({"operations":[
      {"op":"keep","span_ids":["x","claim-0002","c3","claim-0001","claim-0002","c3"]},
      {"op":"label","span_id":"claim-0001","role":"r"},{"op":"pin","span_ids":["c3","y"]}]})");
  // The later claim-0001 of the label and c3 of the pin add nothing, leaving first-occurrence
  // order.
  EXPECT_EQ(texts(table, plan_ids_among(table, plan.raw(), among)),
            (Texts{"claim-0002", "c3", "claim-0001"}));
  EXPECT_EQ(table.size(), 3u);
  EXPECT_TRUE(plan_ids_among(table, plan.raw(), IdBits()).empty());
  EXPECT_TRUE(plan_ids_among(table, J("null").raw(), among).empty());
}

TEST(KeepPlan, SpanIndexAndText) {
  const J project(R"({"transcript":[
      {"id":"a","text":"first"},{"id":"a","text":"second"},{"id":7,"text":"numeric id"},
      {"id":"n","text":12},{"text":"no id"},"not an object",{"id":"m"},{"id":"e","text":"\u00e9t\u00e9"}]})");
  IdTable table;
  // SpanTexts indexes only ids the table already holds, so every looked-up id is interned first;
  // this also makes each find below succeed.
  for (const char* id : {"a", "7", "n", "m", "missing", "", "e"}) table.intern(id);
  const SpanTexts spans(table, project.raw());
  struct Case {
    const char* id;
    const char* want;
  };
  const Case cases[] = {
      {"a", "second"},
      {"7", "numeric id"},
      {"n", ""},
      {"m", ""},
      {"missing", ""},
      // The element without an id and the non-object share the empty id; the later one wins.
      {"", ""},
      {"e", "été"},
  };
  for (const Case& c : cases) EXPECT_EQ(spans.text(*table.find(c.id)), c.want) << c.id;

  // A transcript that is not an array, and a project that is not an array's holder (not an
  // object), both index nothing.
  for (const char* no_transcript : {R"({"transcript":{"id":"a"}})", R"([{"id":"a","text":"x"}])"}) {
    const J project_value(no_transcript);
    EXPECT_EQ(SpanTexts(table, project_value.raw()).text(*table.find("a")), "") << no_transcript;
  }
}

TEST(KeepPlan, ApplyKeepFilter) {
  struct Case {
    const char* plan;
    Texts keep;
    const char* want;
  };
  // First case: the old keep of a becomes a keep of c, the move of b goes because b is not kept,
  // and set_strategy and goal pass through.
  const Case cases[] = {
      {R"({"goal":"g","operations":[{"op":"keep","span_ids":["a"]},{"op":"move","span_id":"b","position":2},
          {"op":"set_strategy","strategy":"custom"}]})",
       {"c"},
       R"({"goal":"g","operations":[{"op":"keep","span_ids":["c"]},{"op":"set_strategy","strategy":"custom"}]})"},
      // An empty keep list drops every span operation, and still writes a keep.
      {R"({"operations":[{"op":"pin","span_ids":["a"]},{"op":"label","span_id":"a","role":"r"},
          {"op":"compress","span_id":"a","target_seconds":3},{"op":"delete","span_ids":["a"]}]})",
       {},
       R"({"operations":[{"op":"keep","span_ids":[]}]})"},
      // A pin survives with one kept id; numeric ids compare as their text.
      {R"({"operations":[{"op":"pin","span_ids":["x",7]},{"op":"pin","span_ids":"7"},{"op":"pin"},
          {"op":"move","span_id":7,"position":0},{"op":"move","position":0},{"op":"Move","span_id":"q"},
          "odd",{"span_id":"q"},{"op":3}]})",
       {"7"},
       R"({"operations":[{"op":"keep","span_ids":["7"]},{"op":"pin","span_ids":["x",7]},)"
       R"({"op":"move","position":0,"span_id":7},{"op":"Move","span_id":"q"},"odd",{"span_id":"q"},{"op":3}]})"},
      {R"({"strategy":"custom"})",
       {"a", "b"},
       R"({"operations":[{"op":"keep","span_ids":["a","b"]}],"strategy":"custom"})"},
      {R"({"operations":"none"})", {"a"}, R"({"operations":[{"op":"keep","span_ids":["a"]}]})"},
      {"null", {"a"}, "null"},
      {R"("plan")", {"a"}, R"("plan")"},
  };
  for (const Case& c : cases) {
    IdTable table;
    const J plan(c.plan);
    // The keep list is interned into the same table the plan was read into, so the kept "7" meets
    // the plan's numeric 7.
    const PlanIds ids = read_plan_ids(table, plan.raw());
    const IdList keep = intern_all(table, c.keep);
    // The expected texts are json::write output, so member order there (position before span_id)
    // need not follow the input.
    EXPECT_EQ(json::write(apply_keep_filter(plan.raw(), table, ids, keep, bits_of(keep))), c.want)
        << c.plan;
  }
}

TEST(KeepPlan, SharedHelpers) {
  EXPECT_EQ(text::collapse_whitespace("\u3000 a \u00A0\n b\u2029"), "a b");
  // Cuts count scalar values and never split one.
  EXPECT_EQ(collapse_and_cut("  结论 \u00B7 x  ", 3), "结论 ");
  EXPECT_EQ(collapse_and_cut("ab", 200), "ab");
}

}  // namespace
}  // namespace orvex::model
