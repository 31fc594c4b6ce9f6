#include "pack_meta.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "worker_error.h"

namespace orvex::clip {
namespace {

using nlohmann::json;

[[noreturn]] void wrongType(const std::string& key, const char* expected) {
  throw WorkerError::platform("metadata.json: member \"" + key + "\" is not " + expected);
}

void readString(const json& object, const std::string& key, std::optional<std::string>& field) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return;
  if (!it->is_string()) wrongType(key, "a string");
  field = it->get<std::string>();
}

void readInteger(const json& object, const std::string& key, std::optional<int64_t>& field) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return;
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
  json document;
  try {
    document = json::parse(jsonText);
  } catch (const json::exception& e) {
    throw WorkerError::platform(std::string("metadata.json: ") + e.what());
  }
  if (!document.is_object()) throw WorkerError::platform("metadata.json: not a JSON object");
  PackMeta meta;
  readString(document, "algo", meta.algo);
  readString(document, "hubId", meta.hubId);
  readInteger(document, "imageSize", meta.imageSize);
  readInteger(document, "dim", meta.dim);
  readString(document, "imagePackage", meta.imagePackage);
  readString(document, "textBackend", meta.textBackend);
  readString(document, "variant", meta.variant);
  return meta;
}

PackMeta readPackMeta(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WorkerError::platform("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw WorkerError::platform("cannot read " + path + ": " + std::strerror(errno));
  return decodePackMeta(content.str());
}

}  // namespace orvex::clip
