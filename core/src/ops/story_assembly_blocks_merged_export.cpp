// story_assembly_blocks_merged_export: whether an integrity report blocks a merged export.
#include "json/lenient.h"
#include "ops/story_integrity.h"

namespace orvex::ops {

Outcome story_assembly_blocks_merged_export(json::Object&& request) {
  const json::Value* integrity = request.find("integrity");
  bool blocked = false;
  if (integrity != nullptr && integrity->is_object()) {
    blocked = json::is_true_member(integrity, "blocking");
    if (!blocked) {
      for (const json::Value& check : json::array_member(integrity, "checks")) {
        if (check.is_object() && !json::is_true_member(&check, "ok") &&
            json::is_true_member(&check, "blocking")) {
          blocked = true;
          break;
        }
      }
    }
  }
  json::Object result;
  result.set("blocked", blocked);
  return Outcome::ok(std::move(result));
}

}  // namespace orvex::ops
