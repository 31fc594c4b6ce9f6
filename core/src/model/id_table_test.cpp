#include "model/id_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <type_traits>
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

// Numbers of different tables are different types: a role's number cannot name a span.
static_assert(!std::is_convertible_v<TextNum, IdNum> && !std::is_convertible_v<IdNum, TextNum>);
static_assert(!std::is_invocable_v<decltype(&IdTable::text), const IdTable&, TextNum>);

// Batches give the numbers one intern() at a time gives, in the same first-seen
// order: repeats inside a group and across groups, groups of every length, the
// table regrowing in the middle of a group, or sized up front.
TEST(IdTable, BatchesNumberAsSequentialInterning) {
  std::mt19937 rng(20);
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; ++i) {
    const bool repeat = !texts.empty() && rng() % 2 == 0;
    texts.push_back(repeat ? texts[rng() % texts.size()]
                           : (rng() % 4 == 0 ? "a-longer-span-id-" : "s") + std::to_string(i));
  }
  texts.push_back("");
  texts.push_back("");
  const std::vector<std::string_view> views(texts.begin(), texts.end());

  IdTable sequential;
  IdList want;
  for (std::string_view v : views) want.push_back(sequential.intern(v));

  for (const size_t reserved : {size_t{0}, views.size()}) {
    IdTable batched;
    batched.reserve(reserved);
    IdList got(views.size());
    // Calls of uneven lengths: 1, 2, 3, … texts, then the rest at once.
    size_t done = 0;
    for (size_t n = 1; done + n < views.size() / 2; done += n++) {
      batched.intern_batch(std::span(views).subspan(done, n), got.data() + done);
    }
    batched.intern_batch(std::span(views).subspan(done), got.data() + done);
    ASSERT_EQ(got, want) << "reserved " << reserved;
    ASSERT_EQ(batched.size(), sequential.size());

    const std::vector<std::string_view> probes = {views[0], "s-never", views.back(), views[7], "x"};
    std::vector<std::optional<IdNum>> found(probes.size());
    batched.find_batch(probes, found.data());
    for (size_t k = 0; k < probes.size(); ++k) EXPECT_EQ(found[k], sequential.find(probes[k]));
  }
}

TEST(IdTable, ReservedRoomNeverRegrows) {
  IdTable t;
  t.intern("first");
  t.reserve(100000);
  const size_t capacity = t.capacity();
  EXPECT_GE(capacity, 100000u);
  EXPECT_EQ(t.find("first"), IdNum{0});  // earlier ids survive the resize
  for (int i = 1; i < 100000; ++i) t.intern("id" + std::to_string(i));
  EXPECT_EQ(t.capacity(), capacity);
  t.reserve(10);  // never shrinks
  EXPECT_EQ(t.capacity(), capacity);
  EXPECT_EQ(t.find("id99999"), IdNum{99999});
}

}  // namespace
}  // namespace orvex::model
