// How the request reader names a JSON value in a type error ("integer `5`", "map").
#pragma once

#include <string>

#include "json/value.h"

namespace orvex::host {

// Returns the <found> wording of a type error for `v`.
std::string describe_found(const json::Value& v);

}  // namespace orvex::host
