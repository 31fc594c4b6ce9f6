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
  MemberReader(const json& object, const std::string& where) : object_(object), where_(where) {}

  void readString(const std::string& key, std::optional<std::string>& field) const;
  void readInteger(const std::string& key, std::optional<int64_t>& field) const;

 private:
  [[noreturn]] void wrongType(const std::string& key, const char* expected) const {
    throw WorkerError::platform(where_ + ": the member \"" + key + "\" is not " + expected);
  }

  const json& object_;
  const std::string& where_;
};

void MemberReader::readString(const std::string& key, std::optional<std::string>& field) const {
  const auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return;
  if (!it->is_string()) wrongType(key, "a string");
  field = it->get<std::string>();
}

void MemberReader::readInteger(const std::string& key, std::optional<int64_t>& field) const {
  const auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return;
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    field = it->get<int64_t>();
    return;
  }
  if (it->is_number_unsigned()) {
    const uint64_t value = it->get<uint64_t>();
    if (value <= static_cast<uint64_t>(INT64_MAX)) {
      field = static_cast<int64_t>(value);
      return;
    }
  } else if (it->is_number_float()) {
    // A number written with a fraction part still counts when its value is integral.
    const double value = it->get<double>();
    if (std::trunc(value) == value && value >= -9.2233720368547758e18 &&
        value < 9.2233720368547758e18) {
      field = static_cast<int64_t>(value);
      return;
    }
  }
  wrongType(key, "an integer");
}

}  // namespace

PackMeta decodePackMeta(const std::string& jsonText) {
  return decodePackMeta(jsonText, "metadata.json");
}

PackMeta decodePackMeta(const std::string& jsonText, const std::string& where) {
  const json document = parseJsonText(jsonText, where);
  if (!document.is_object()) {
    throw WorkerError::platform(where + ": not a JSON object (the pack's metadata is one)");
  }
  const MemberReader members(document, where);
  PackMeta meta;
  members.readString("algo", meta.algo);
  members.readString("hubId", meta.hubId);
  members.readInteger("imageSize", meta.imageSize);
  members.readInteger("dim", meta.dim);
  members.readString("imagePackage", meta.imagePackage);
  members.readString("textBackend", meta.textBackend);
  members.readString("variant", meta.variant);
  return meta;
}

PackMeta readPackMeta(const std::string& path) {
  return decodePackMeta(readTextFile(path), path);
}

}  // namespace orvex::clip
