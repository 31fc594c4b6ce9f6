#include "config.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "text.h"

namespace orvex::clip {
namespace {

constexpr std::array<Variant, 3> kVariants{{
    {"s3", "mobileclip2-s3", "MobileCLIP2-S3-Image.mlpackage", 768},
    {"m2s2", "mobileclip2-s2", "MobileCLIP2-S2-Image.mlpackage", 512},
    {"s2", "mobileclip-s2", "MobileCLIP-S2-Image.mlpackage", 512},
}};
const Variant& kS3 = kVariants[0];
const Variant& kM2S2 = kVariants[1];
const Variant& kS2 = kVariants[2];

std::string asciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool holdsMetadata(const std::string& dir) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(joinPath(dir, "metadata.json")), ec);
}

}  // namespace

EnvLookup processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::string> env(const EnvLookup& lookup, const std::string& name) {
  const std::optional<std::string> raw = lookup(name);
  if (!raw) return std::nullopt;
  const std::string_view trimmed = trimWhitespace(*raw);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

const Variant& resolveVariant(const EnvLookup& lookup) {
  std::optional<std::string> chosen = env(lookup, "ORVEX_COREML_CLIP_VARIANT");
  if (!chosen) chosen = env(lookup, "ORVEX_VISUAL_CLIP_TIER");
  // Variant names are ASCII, so ASCII lower-casing decides every match.
  const std::string name = asciiLower(chosen.value_or("m2s2"));
  if (name == "s3" || name == "mobileclip2-s3" || name == "mobileclip2_s3" || name == "advanced") {
    return kS3;
  }
  if (name == "s2" || name == "apple-s2") return kS2;
  return kM2S2;
}

std::vector<std::string> packDirCandidates(const Variant& variant, const EnvLookup& lookup,
                                           const std::string& cwd) {
  const std::string root = absolutePath(env(lookup, "ORVEX_REPO_ROOT").value_or(cwd), cwd);
  const std::optional<std::string> dataSetting = env(lookup, "ORVEX_DATA_DIR");
  const std::string data = dataSetting ? absolutePath(*dataSetting, cwd) : joinPath(root, ".data");
  const std::string tail = "models/coreml/" + std::string(variant.packDirName);

  std::vector<std::string> candidates{
      joinPath(data, tail),
      joinPath(root, tail),
      joinPath(root, ".data/" + tail),
  };
  if (const std::optional<std::string> bundled = env(lookup, "ORVEX_BUNDLED_MODELS_DIR")) {
    size_t start = 0;
    while (start <= bundled->size()) {
      size_t end = bundled->find(':', start);
      if (end == std::string::npos) end = bundled->size();
      if (end > start) {
        const std::string base = absolutePath(bundled->substr(start, end - start), cwd);
        candidates.push_back(joinPath(base, "coreml/" + std::string(variant.packDirName)));
        candidates.push_back(joinPath(base, tail));
      }
      start = end + 1;
    }
  }
  return candidates;
}

std::string resolvePackDir(const Variant& variant, const EnvLookup& lookup,
                           const std::string& cwd) {
  if (const std::optional<std::string> explicitDir = env(lookup, "ORVEX_COREML_PACK_DIR")) {
    const std::string dir = absolutePath(*explicitDir, cwd);
    if (holdsMetadata(dir)) return dir;
  }
  const std::vector<std::string> candidates = packDirCandidates(variant, lookup, cwd);
  for (const std::string& candidate : candidates) {
    if (holdsMetadata(candidate)) return candidate;
  }
  return candidates.front();
}

std::string joinPath(std::string_view base, std::string_view component) {
  std::string joined(base);
  if (joined.empty() || joined.back() != '/') joined.push_back('/');
  joined.append(component);
  return joined;
}

std::string absolutePath(std::string_view path, std::string_view cwd) {
  std::string result =
      (!path.empty() && path.front() == '/') ? std::string(path) : joinPath(cwd, path);
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string currentDirectory() {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

}  // namespace orvex::clip
