/*
 * Checks that ids key the table by their text: non-string values by their compact JSON text,
 * escaped strings by their decoded text, and that lists and batches keep order.
 */
#include "model/raw_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/checked_text.h"
#include "json/writer.h"

namespace orvex::model {
namespace {

TEST(RawIds, NonStringIdsAreTheirCompactJsonText) {
  IdTable t;
  const IdNum one = t.intern("1");
  // 1.50 comes back as 1.5, and the object comes back with its members sorted by name.
  const json::CheckedText ids(R"([1, 2, null, 1.50, {"b":1,"a":[]}, "\u0031"])");
  std::vector<json::Raw> raws;
  ids.raw().for_each_element([&](const json::Raw& id) { raws.push_back(id); });
  EXPECT_EQ(intern_raw(t, raws[0]), one);
  EXPECT_EQ(find_raw(t, raws[0]), one);
  // find_raw never adds, so 2 stays unknown.
  EXPECT_FALSE(find_raw(t, raws[1]).has_value());
  EXPECT_EQ(t.text(intern_raw(t, raws[2])), "null");
  EXPECT_EQ(t.text(intern_raw(t, raws[3])), "1.5");
  EXPECT_EQ(t.text(intern_raw(t, raws[4])), R"({"a":[],"b":1})");
  EXPECT_EQ(intern_raw(t, raws[5]), one);  // an escaped string is its decoded text
}

TEST(RawIds, ListsInternRepeatsAndRenderBack) {
  IdTable t;
  const json::CheckedText list(R"(["b","a",2,"b",null])");
  const IdList ids = intern_raw_list(t, list.raw());
  ASSERT_EQ(ids.size(), 5u);
  EXPECT_EQ(ids[0], ids[3]);
  // first_occurrences drops the repeated b, and 2 and null render back as strings.
  EXPECT_EQ(json::write(id_array(t, first_occurrences(ids))), R"(["b","a","2","null"])");
  EXPECT_TRUE(intern_raw_list(t, json::Raw()).empty());
}

// Across many batches, with escaped and non-string ids in them, results come
// back in the order the ids were added, each with its own payload.
TEST(RawIds, BatchesKeepOrderAndPayloads) {
  std::string text = "[";
  // Of 300 ids, four full batches of 64 flush inside add and the last 44 wait for the explicit
  // flush.
  for (int i = 0; i < 300; ++i) {
    if (i > 0) text += ",";
    text += i % 7 == 0    ? std::to_string(i)
            : i % 11 == 0 ? "\"\\u0069" + std::to_string(i) + "\""
                          : "\"i" + std::to_string(i) + "\"";
  }
  text += "]";
  const json::CheckedText list(text);
  IdTable t;
  std::vector<std::string> seen;
  int expected_payload = 0;
  auto batch = interning_batch<int>(t, [&](IdNum id, int payload) {
    EXPECT_EQ(payload, expected_payload++);
    seen.emplace_back(t.text(id));
  });
  int next = 0;
  list.raw().for_each_element([&](const json::Raw& id) { batch.add(id, next++); });
  batch.flush();
  ASSERT_EQ(seen.size(), 300u);
  for (int i = 0; i < 300; ++i) {
    // Numbers intern as their JSON text, so 14 reads back as 14, while the escaped 22 reads back
    // as i22.
    EXPECT_EQ(seen[i], (i % 7 == 0 ? "" : "i") + std::to_string(i)) << i;
  }
  std::vector<bool> found;
  // Only i1 was interned above, so nope is not found.
  auto finder = finding_batch(t, [&](std::optional<IdNum> id) { found.push_back(id.has_value()); });
  finder.add_text("i1");
  finder.add_text("nope");
  finder.flush();
  EXPECT_EQ(found, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace orvex::model
