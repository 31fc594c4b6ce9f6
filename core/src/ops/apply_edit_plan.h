// Edit-plan application: turns a valid plan over the transcript into a playlist of clips.
#pragma once

#include "json/value.h"
#include "ops/outcome.h"

namespace orvex::ops {

Outcome apply_edit_plan(const json::Object& request);

}  // namespace orvex::ops
