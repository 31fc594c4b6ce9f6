/*
 * Each function here takes a json::Object, ignores it, and returns Outcome::unavailable with its
 * operation's name; these overloads differ in parameter type from the header's declarations.
 */
#include "ops/story_integrity.h"

namespace orvex::ops {

Outcome simple_pair_score(const json::Object&) { return Outcome::unavailable("simple_pair_score"); }

Outcome evaluate_story_integrity(const json::Object&) { return Outcome::unavailable("evaluate_story_integrity"); }

Outcome story_assembly_blocks_merged_export(const json::Object&) { return Outcome::unavailable("story_assembly_blocks_merged_export"); }

Outcome score_story_assembly_content(const json::Object&) { return Outcome::unavailable("score_story_assembly_content"); }

}  // namespace orvex::ops
