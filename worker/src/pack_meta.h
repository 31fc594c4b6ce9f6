// The model pack's metadata record, decoded from its metadata.json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "worker_error.h"

namespace orvex::clip {

struct PackMeta {
  std::optional<std::string> algo;
  std::optional<std::string> hubId;
  std::optional<int64_t> imageSize;
  std::optional<int64_t> dim;
  std::optional<std::string> imagePackage;
  std::optional<std::string> textBackend;
  std::optional<std::string> variant;
};

// Returns the record decoded from JSON text: every member optional, null means
// unset, unknown members ignored. Returns a platform WorkerError for malformed JSON,
// a non-object document or a member of the wrong type; the error names the text as
// `where` (its file's path), or as "metadata.json" without it.
Result<PackMeta> decodePackMeta(const std::string& jsonText);
Result<PackMeta> decodePackMeta(const std::string& jsonText, const std::string& where);

// Returns the record decoded from the file at `path`, or a platform WorkerError when the
// file cannot be read or does not decode.
Result<PackMeta> readPackMeta(const std::string& path);

}  // namespace orvex::clip
