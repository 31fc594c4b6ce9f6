// Reading the worker's own JSON files (the pack's metadata, package and compiled-model
// descriptions), with errors that name the file and say what is wrong in plain words.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "worker_error.h"

namespace orvex::clip {

// Returns the whole content of the file at `path`, or the platform WorkerError
// "cannot read <path>: <reason>" when it cannot be opened or read.
Result<std::string> readTextFile(const std::string& path);

// Returns the JSON document in `text`, or a platform WorkerError naming `where` (the
// file's path) when it is not JSON: "<where>: not valid JSON: it is empty", "…: it ends
// before the document does", "…: unexpected text at line L, column C".
Result<nlohmann::json> parseJsonText(const std::string& text, const std::string& where);

}  // namespace orvex::clip
