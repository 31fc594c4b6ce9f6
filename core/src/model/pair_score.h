// How well an evidence text backs up a claim text, from the claim's content
// words found in the evidence plus bonuses for figures and causal arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex::model {

// Returns the claim's content tokens from its lower-cased text `claim_lower`: English words
// of three or more letters or digits that are not stop words, then the two-ideograph pieces
// of every ideograph run, cut to the first 40. Never fails.
std::vector<std::string> pair_score_tokens(std::string_view claim_lower);

// Returns the pair score of `claim` and `evidence` in [0, 1]; 0 when either is empty.
// Directional: the claim supplies the tokens, the evidence is searched for them. Never fails.
double pair_score(std::string_view claim, std::string_view evidence);

}  // namespace orvex::model
