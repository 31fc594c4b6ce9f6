// The model pack's metadata record, decoded from its metadata.json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
// unset, unknown members ignored. Throws WorkerError (platform) on malformed JSON,
// a non-object document or a member of the wrong type; the error names the text as
// `where` (its file's path), or as "metadata.json" without it.
PackMeta decodePackMeta(const std::string& jsonText);
PackMeta decodePackMeta(const std::string& jsonText, const std::string& where);

// Returns the record decoded from the file at `path`. Throws WorkerError (platform)
// when the file cannot be read or does not decode.
PackMeta readPackMeta(const std::string& path);

}  // namespace orvex::clip
