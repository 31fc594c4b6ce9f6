#include "ops/id_set.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orvex::ops {
namespace {

// Random inserts and erases against std::set, through growth and reuse of removed slots.
TEST(IdSet, AgreesWithStdSetThroughGrowthAndRemovals) {
  std::vector<std::string> pool;
  for (int i = 0; i < 3000; ++i) pool.push_back("s" + std::to_string(i));
  // Ids kept in their slot and ids kept as views, around the eight-byte limit.
  for (int i = 0; i < 1000; ++i) pool.push_back("sp" + std::to_string(100000 + i));
  for (int i = 0; i < 1000; ++i) pool.push_back("span-" + std::to_string(1000 + i) + "-long");
  pool.push_back("");  // the empty id is an id like any other
  IdSet set;
  std::set<std::string> model;
  unsigned state = 12345;
  for (int step = 0; step < 40000; ++step) {
    state = state * 1103515245 + 12345;
    const std::string& id = pool[(state >> 8) % pool.size()];
    if ((state >> 4) % 3 == 0) {
      EXPECT_EQ(set.erase(id), model.erase(id) == 1) << id;
    } else {
      EXPECT_EQ(set.insert(id), model.insert(id).second) << id;
    }
    ASSERT_EQ(set.size(), model.size());
  }
  for (const std::string& id : pool) EXPECT_EQ(set.contains(id), model.count(id) == 1) << id;
}

TEST(IdSet, ComparesWholeIdsByteForByte) {
  const std::vector<std::string> ids = {"a",        "A",        " a", "ab", std::string("a\0", 2),
                                        "12345678", "123456789"};
  IdSet set(ids.begin(), ids.end());
  EXPECT_EQ(set.size(), 7u);
  EXPECT_FALSE(set.contains("12345679"));
  EXPECT_FALSE(set.contains("123456780"));
  EXPECT_TRUE(set.contains(std::string("a\0", 2)));
  EXPECT_TRUE(set.contains("A"));
  EXPECT_FALSE(set.contains("a "));
  EXPECT_FALSE(set.contains("b"));
  EXPECT_FALSE(set.contains(""));
  EXPECT_FALSE(IdSet().contains("a"));
}

}  // namespace
}  // namespace orvex::ops
