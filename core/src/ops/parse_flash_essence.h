// Reading a requested length and the essence-cut signals from a user's text.
#pragma once

#include "ops/outcome.h"
#include "ops/requests.h"

namespace orvex::ops {

// Reads a requested length and the essence-cut signals from the user's `text`:
// {durationOnly, signals…, targetSec}; never fails.
Outcome parse_flash_essence(const ParseFlashEssenceRequest& request);

}  // namespace orvex::ops
