/*
 * Decodes a pack's metadata JSON into PackMeta. Each known member is read through MemberReader,
 * which leaves the field unset when the member is missing or null and returns a platform error
 * naming the document when the type is wrong.
 */
#include "pack_meta.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "json_file.h"
#include "worker_error.h"

namespace orvex::clip {
namespace {

using nlohmann::json;

// Reads the members of one metadata document; `where` names it in errors.
class MemberReader {
 public:
  // Keeps references to the document and its name, so both must outlive the reader, as they do in
  // decodePackMeta.
  MemberReader(const json& object, const std::string& where) : object_(object), where_(where) {}

  Status readString(const std::string& key, std::optional<std::string>& field) const;
  Status readInteger(const std::string& key, std::optional<int64_t>& field) const;

 private:
  WorkerError wrongType(const std::string& key, const char* expected) const {
    return WorkerError::platform(where_ + ": the member \"" + key + "\" is not " + expected);
  }

  const json& object_;
  const std::string& where_;
};

Status MemberReader::readString(const std::string& key, std::optional<std::string>& field) const {
  const auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return {};
  if (!it->is_string()) return wrongType(key, "a string");
  field = it->get<std::string>();
  return {};
}

// Accepts any JSON number whose value is whole and fits int64_t. Examples: 224 and 224.0 give 224;
// 224.5, a string, or an unsigned value above INT64_MAX fail.
Status MemberReader::readInteger(const std::string& key, std::optional<int64_t>& field) const {
  const auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return {};
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    field = it->get<int64_t>();
    return {};
  }
  if (it->is_number_unsigned()) {
    const uint64_t value = it->get<uint64_t>();
    if (value <= static_cast<uint64_t>(INT64_MAX)) {
      field = static_cast<int64_t>(value);
      return {};
    }
  } else if (it->is_number_float()) {
    // A number written with a fraction part still counts when its value is integral.
    const double value = it->get<double>();
    // These bounds keep the cast below within int64_t's range.
    if (std::trunc(value) == value && value >= -9.2233720368547758e18 &&
        value < 9.2233720368547758e18) {
      field = static_cast<int64_t>(value);
      return {};
    }
  }
  return wrongType(key, "an integer");
}

}  // namespace

Result<PackMeta> decodePackMeta(const std::string& jsonText) {
  return decodePackMeta(jsonText, "metadata.json");
}

Result<PackMeta> decodePackMeta(const std::string& jsonText, const std::string& where) {
  const Result<json> parsed = parseJsonText(jsonText, where);
  if (!parsed.ok()) return parsed.error();
  const json& document = parsed.value();
  if (!document.is_object()) {
    return WorkerError::platform(where + ": not a JSON object (the pack's metadata is one)");
  }
  const MemberReader members(document, where);
  PackMeta meta;
  // The braced list runs every read before the loop starts, so every well-typed member is stored,
  // and the error returned is the first one in list order.
  for (const Status& read :
       {members.readString("algo", meta.algo), members.readString("hubId", meta.hubId),
        members.readInteger("imageSize", meta.imageSize), members.readInteger("dim", meta.dim),
        members.readString("imagePackage", meta.imagePackage),
        members.readString("textBackend", meta.textBackend),
        members.readString("variant", meta.variant)}) {
    if (!read.ok()) return read.error();
  }
  return meta;
}

Result<PackMeta> readPackMeta(const std::string& path) {
  const Result<std::string> text = readTextFile(path);
  if (!text.ok()) return text.error();
  return decodePackMeta(text.value(), path);
}

}  // namespace orvex::clip
