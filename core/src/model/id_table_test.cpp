#include "model/id_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/parser.h"
#include "json/writer.h"

namespace orvex::model {
namespace {

TEST(IdTable, NumbersDistinctTextsDenselyInFirstSeenOrder) {
  IdTable t;
  EXPECT_EQ(index_of(t.intern("s1")), 0u);
  EXPECT_EQ(index_of(t.intern("S1")), 1u);   // case-sensitive
  EXPECT_EQ(index_of(t.intern(" s1")), 2u);  // untrimmed
  EXPECT_EQ(index_of(t.intern("")), 3u);
  EXPECT_EQ(index_of(t.intern("s1")), 0u);
  EXPECT_EQ(index_of(t.intern("")), 3u);
  EXPECT_EQ(t.size(), 4u);
  EXPECT_EQ(t.text(IdNum{2}), " s1");
  EXPECT_FALSE(t.find("s2").has_value());
  EXPECT_EQ(t.find("S1"), IdNum{1});
}

TEST(IdTable, NonStringIdsAreTheirCompactJsonText) {
  IdTable t;
  const IdNum one = t.intern("1");
  EXPECT_EQ(t.intern_value(json::Value(1)), one);
  EXPECT_EQ(t.find_value(json::Value(1)), one);
  EXPECT_FALSE(t.find_value(json::Value(2)).has_value());
  EXPECT_EQ(t.text(t.intern_value(json::Value())), "null");
  EXPECT_EQ(t.text(t.intern_value(json::Value(1.5))), "1.5");
}

// Views taken early must survive the table growing many times over, and long
// texts (past a block) must come back whole.
TEST(IdTable, TextsNeverMoveWhileTheTableGrows) {
  IdTable t;
  std::vector<std::string_view> early;
  for (int i = 0; i < 100; ++i) early.push_back(t.text(t.intern("id" + std::to_string(i))));
  const std::string long_id(200000, 'x');
  const IdNum long_num = t.intern(long_id);
  for (int i = 100; i < 300000; ++i) t.intern("id" + std::to_string(i));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(early[i], "id" + std::to_string(i));
  EXPECT_EQ(t.text(long_num), long_id);
  EXPECT_EQ(t.size(), 300001u);
  for (int i = 0; i < 300000; i += 997) {
    EXPECT_EQ(t.find("id" + std::to_string(i)), IdNum{static_cast<uint32_t>(i < 100 ? i : i + 1)});
  }
}

TEST(IdBits, SetOperationsAndGrowth) {
  IdBits bits;
  EXPECT_FALSE(bits.contains(IdNum{5000}));
  EXPECT_TRUE(bits.insert(IdNum{5000}));
  EXPECT_FALSE(bits.insert(IdNum{5000}));
  EXPECT_TRUE(bits.insert(IdNum{0}));
  EXPECT_EQ(bits.size(), 2u);
  EXPECT_TRUE(bits.erase(IdNum{5000}));
  EXPECT_FALSE(bits.erase(IdNum{5000}));
  EXPECT_FALSE(bits.contains(IdNum{5000}));
  EXPECT_TRUE(bits.contains(IdNum{0}));
  EXPECT_EQ(bits.size(), 1u);
}

TEST(IdMap, DefaultsForIdsNeverSet) {
  IdMap<int> m(-1);
  EXPECT_EQ(m.get(IdNum{3}), -1);
  m[IdNum{3}] = 7;
  EXPECT_EQ(m.get(IdNum{3}), 7);
  EXPECT_EQ(m.get(IdNum{2}), -1);
  EXPECT_EQ(m.get(IdNum{100}), -1);
}

TEST(IdTable, ListsInternRepeatsAndRenderBack) {
  IdTable t;
  const json::Value list = *json::parse(R"(["b","a",2,"b",null])", nullptr);
  const IdList ids = intern_list(t, &list);
  ASSERT_EQ(ids.size(), 5u);
  EXPECT_EQ(ids[0], ids[3]);
  EXPECT_EQ(json::write(id_array(t, first_occurrences(ids))), R"(["b","a","2","null"])");
  EXPECT_TRUE(intern_list(t, nullptr).empty());
}

}  // namespace
}  // namespace orvex::model
