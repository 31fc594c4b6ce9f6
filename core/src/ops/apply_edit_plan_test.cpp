/*
 * Builds a 3000-span transcript whose span k starts at 2k seconds and ends 1 to 3 seconds later,
 * shuffles it, and sends 30 seeded random plans through the host entry point. Each plan mixes
 * keep, pin, delete, move, label and, on even trials, compress operations, and may ask for story
 * order or a target duration. Every reply must be ok. Its playlist items must be runs of
 * consecutive transcript positions, and its keptSpanIds and deletedSpanIds must match what the
 * items and the plan's delete lists imply.
 */
#include "ops/apply_edit_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/run_for_test.h"
#include "json/writer.h"

namespace orvex::ops {
namespace {

// Wraps each string as a JSON string value, in order; used for the span_ids lists of keep, pin and
// delete.
json::Array string_list(const std::vector<std::string>& items) {
  json::Array a;
  for (const std::string& s : items) a.emplace_back(s);
  return a;
}

// A large project with shuffled spans, and random plans of every operation
// kind (with ids that name no span): whatever the plan, the playlist holds only
// transcript spans, each clip is a run of consecutive spans, and in transcript
// order the clips follow the transcript with a gap between them.
TEST(ApplyEditPlan, RandomPlansKeepPlaylistInvariants) {
  // A fixed seed makes every run draw the same transcript ends, shuffle and plans, so a failure
  // repeats exactly.
  std::mt19937 rng(7);
  constexpr size_t kSpans = 3000;
  std::vector<std::string> ids;
  json::Array transcript;
  for (size_t k = 0; k < kSpans; ++k) {
    ids.push_back("span-" + std::to_string(k));
    json::Object span;
    span.set("id", ids.back());
    span.set("text", "words of span " + std::to_string(k));
    span.set("startSec", 2.0 * static_cast<double>(k));
    span.set("endSec", 2.0 * static_cast<double>(k) + 1.0 + static_cast<double>(rng() % 3));
    transcript.emplace_back(std::move(span));
  }
  std::shuffle(transcript.begin(), transcript.end(), rng);  // the operation sorts by start
  // Because starts rise by 2 s per index, position k is also each id's index after the operation
  // sorts by start.
  std::map<std::string, size_t> position;
  for (size_t k = 0; k < kSpans; ++k) position[ids[k]] = k;

  auto random_id = [&] {
    // About one draw in twenty gives one of 50 ghost ids that name no span; the reply must still
    // be ok for such plans.
    return rng() % 20 == 0 ? "ghost-" + std::to_string(rng() % 50) : ids[rng() % kSpans];
  };
  size_t clips_seen = 0;
  const std::string kinds[] = {"keep", "pin", "delete", "move", "label", "compress"};
  for (int trial = 0; trial < 30; ++trial) {
    // Odd trials draw from the first five kinds only, leaving out compress, the sixth.
    const bool use_compress = trial % 2 == 0;
    json::Array operations;
    std::set<std::string> deleted;
    const size_t count = 1 + rng() % 400;
    for (size_t n = 0; n < count; ++n) {
      const std::string& kind = kinds[rng() % (use_compress ? 6 : 5)];
      json::Object op;
      op.set("op", kind);
      if (kind == "keep" || kind == "pin" || kind == "delete") {
        std::vector<std::string> list;
        for (size_t m = 1 + rng() % 30; m > 0; --m) list.push_back(random_id());
        // Records every id named by a delete, ghosts included, as the expected deletedSpanIds.
        if (kind == "delete") deleted.insert(list.begin(), list.end());
        op.set("span_ids", string_list(list));
      } else if (kind == "move") {
        op.set("span_id", random_id());
        op.set("position", static_cast<int>(rng() % 500));
      } else if (kind == "label") {
        op.set("span_id", random_id());
        op.set("role", "role-" + std::to_string(rng() % 4));
      } else {
        op.set("span_id", random_id());
        op.set("target_seconds", static_cast<int>(2 + rng() % 60));
      }
      operations.emplace_back(std::move(op));
    }
    json::Object plan;
    plan.set("operations", std::move(operations));
    // Trials divisible by 3 ask for story order, where clips play in plan order and may go back;
    // the others play in transcript order.
    const bool transcript_order = trial % 3 != 0;
    if (!transcript_order) {
      json::Object constraints;
      constraints.set("preserve_order", "story");
      plan.set("constraints", std::move(constraints));
    }
    // Trials 1, 5, 9 and so on set a target of 30 to 629 seconds, which exercises trimming.
    if (trial % 4 == 1) plan.set("target_duration", static_cast<int>(30 + rng() % 600));
    json::Object project;
    project.set("transcript", transcript);
    json::Object request;
    request.set("project", std::move(project));
    request.set("plan", std::move(plan));

    const json::Value reply = host::reply_for("apply_edit_plan", std::move(request));
    ASSERT_TRUE(reply.get("ok")->is_true()) << json::write(*reply.get("error"));
    const json::Value& result = *reply.get("result");
    std::vector<std::string> kept_from_items;
    size_t previous_end = 0;
    bool first_item = true;
    for (const json::Value& item : result.get("playlist")->as_array()) {
      const json::Array& sentence_ids = item.get("sentenceIds")->as_array();
      ASSERT_FALSE(sentence_ids.empty());
      // Holds the position the next id in this clip must have: one past the previous id's
      // position.
      size_t expected = 0;
      for (size_t s = 0; s < sentence_ids.size(); ++s) {
        const std::string id(sentence_ids[s].as_string());
        kept_from_items.push_back(id);
        auto found = position.find(id);
        ASSERT_NE(found, position.end()) << "kept id " << id << " is not a transcript id";
        if (s > 0) {
          EXPECT_EQ(found->second, expected) << "clip is not a run of consecutive spans";
        }
        expected = found->second + 1;
        // Only checked without compress, since the last compression window is kept whole even
        // where it covers deleted ids.
        if (!use_compress) {
          EXPECT_FALSE(deleted.count(id)) << "deleted id " << id << " kept";
        }
      }
      if (transcript_order) {
        const size_t first = position[std::string(sentence_ids.front().as_string())];
        if (!first_item) {
          // previous_end is one past the last position of the previous clip, so first >
          // previous_end demands at least one unselected span between clips, as maximal runs give.
          EXPECT_GT(first, previous_end) << "clips touch or go back";
        }
        previous_end = expected;
      }
      first_item = false;
      ++clips_seen;
    }
    std::vector<std::string> kept;
    for (const json::Value& id : result.get("keptSpanIds")->as_array()) {
      kept.emplace_back(id.as_string());
    }
    // keptSpanIds must be exactly the items' sentenceIds concatenated in playlist order.
    EXPECT_EQ(kept, kept_from_items);
    std::vector<std::string> reported_deleted;
    for (const json::Value& id : result.get("deletedSpanIds")->as_array()) {
      reported_deleted.emplace_back(id.as_string());
    }
    // std::set yields ascending byte order, the order deleted_ids sorts into, ghost ids included.
    EXPECT_EQ(reported_deleted, std::vector<std::string>(deleted.begin(), deleted.end()));
  }
  EXPECT_GT(clips_seen, 100u);  // the plans above must exercise real playlists
}

}  // namespace
}  // namespace orvex::ops
