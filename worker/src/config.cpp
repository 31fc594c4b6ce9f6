/*
 * Reads the worker's start-up settings through an EnvLookup, so a caller can pass its own lookup
 * instead of the process environment, as the fuzz target does. Every reader goes through env,
 * which trims values and treats blank ones as unset. resolveVariant and unknownVariantSetting
 * share readVariantSetting, so both see the same chosen variable. The pack directory is found by
 * building candidate paths from the root, data and bundled settings, then testing each distinct
 * path once for metadata.json.
 */
#include "config.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "base/white_space.h"
#include "output.h"
#include "text.h"

namespace orvex::clip {
namespace {

// Each entry holds a name, a pack directory name, a default package file and a default embedding
// size; the three references below point into this array.
constexpr std::array<Variant, 3> kVariants{{
    {"s3", "mobileclip2-s3", "MobileCLIP2-S3-Image.mlpackage", 768},
    {"m2s2", "mobileclip2-s2", "MobileCLIP2-S2-Image.mlpackage", 512},
    {"s2", "mobileclip-s2", "MobileCLIP-S2-Image.mlpackage", 512},
}};
const Variant& kS3 = kVariants[0];
const Variant& kM2S2 = kVariants[1];
const Variant& kS2 = kVariants[2];

constexpr const char* kVariantSetting = "ORVEX_COREML_CLIP_VARIANT";
constexpr const char* kTierSetting = "ORVEX_VISUAL_CLIP_TIER";
constexpr const char* kPackDirSetting = "ORVEX_COREML_PACK_DIR";

// The variant setting in effect: which variable, its value, and the variant it names
// (nullptr for a name no variant has).
struct VariantSetting {
  const char* variable = nullptr;  // nullptr when neither is set
  std::string value;
  const Variant* variant = nullptr;
};

// The first variable that is set and not blank wins even when its value is unknown. With
// ORVEX_COREML_CLIP_VARIANT=foo and ORVEX_VISUAL_CLIP_TIER=s3, variant stays nullptr,
// resolveVariant gives m2s2 and unknownVariantSetting reports ORVEX_COREML_CLIP_VARIANT=foo.
VariantSetting readVariantSetting(const EnvLookup& lookup) {
  VariantSetting setting;
  for (const char* variable : {kVariantSetting, kTierSetting}) {
    if (std::optional<std::string> value = env(lookup, variable)) {
      setting.variable = variable;
      setting.value = std::move(*value);
      break;
    }
  }
  // When neither variable is set, variant is m2s2 and variable stays nullptr;
  // unknownVariantSetting returns before reading variable because variant is non-null.
  if (setting.variable == nullptr) {
    setting.variant = &kM2S2;
    return setting;
  }
  // Variant names are ASCII, so ASCII lower-casing decides every match.
  const std::string name = asciiLower(setting.value);
  if (name == "s3" || name == "mobileclip2-s3" || name == "mobileclip2_s3" || name == "advanced") {
    setting.variant = &kS3;
  } else if (name == "m2s2" || name == "mobileclip2-s2" || name == "mobileclip2_s2" ||
             name == "standard") {
    setting.variant = &kM2S2;
  } else if (name == "s2" || name == "apple-s2") {
    setting.variant = &kS2;
  }
  return setting;
}

// Returns why `dir` is not a pack directory, or nullopt when it holds metadata.json.
std::optional<std::string> packDirProblem(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // metadata.json is tested first; the checks below only explain why a directory was passed over.
  if (fs::exists(fs::path(joinPath(dir, "metadata.json")), ec)) return std::nullopt;
  const fs::file_status status = fs::status(fs::path(dir), ec);
  // not_found is checked before ec, so a missing directory gets its own reason rather than the
  // error text.
  if (status.type() == fs::file_type::not_found) return "no such directory";
  if (ec) return ec.message();
  if (status.type() != fs::file_type::directory) return "not a directory";
  return "no metadata.json in it";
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
  const std::string_view trimmed = base::trim(*raw);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

const Variant& resolveVariant(const EnvLookup& lookup) {
  const VariantSetting setting = readVariantSetting(lookup);
  return setting.variant != nullptr ? *setting.variant : kM2S2;
}

std::optional<std::string> unknownVariantSetting(const EnvLookup& lookup) {
  const VariantSetting setting = readVariantSetting(lookup);
  if (setting.variant != nullptr) return std::nullopt;
  return std::string(setting.variable) + "=" + setting.value;
}

std::optional<uint64_t> wholeNumberSetting(const EnvLookup& lookup, const std::string& name,
                                           uint64_t least, uint64_t most) {
  const std::optional<std::string> setting = env(lookup, name);
  if (!setting) return std::nullopt;
  uint64_t value = 0;
  const char* end = setting->data() + setting->size();
  // For an unsigned type, from_chars accepts only digits, so '+5' fails and a value past uint64_t
  // fails with result_out_of_range. The stop != end test catches trailing text such as '12abc'.
  // With least 1 and most 64, '0' and '65' are logged and ignored.
  const auto [stop, error] = std::from_chars(setting->data(), end, value);
  if (error != std::errc() || stop != end || value < least || value > most) {
    logLine("ignoring " + name + "=" + *setting + ": not a whole number from " +
            std::to_string(least) + " to " + std::to_string(most));
    return std::nullopt;
  }
  return value;
}

std::vector<std::string> packDirCandidates(const Variant& variant, const EnvLookup& lookup,
                                           const std::string& cwd) {
  const std::string root = absolutePath(env(lookup, "ORVEX_REPO_ROOT").value_or(cwd), cwd);
  const std::optional<std::string> dataSetting = env(lookup, "ORVEX_DATA_DIR");
  // Without ORVEX_DATA_DIR the data directory is ROOT/.data, so the first and third candidates are
  // the same path; the seen set in searchPackDir tests it only once.
  const std::string data = dataSetting ? absolutePath(*dataSetting, cwd) : joinPath(root, ".data");
  const std::string tail = "models/coreml/" + std::string(variant.packDirName);

  std::vector<std::string> candidates{
      joinPath(data, tail),
      joinPath(root, tail),
      joinPath(root, ".data/" + tail),
  };
  if (const std::optional<std::string> bundled = env(lookup, "ORVEX_BUNDLED_MODELS_DIR")) {
    size_t start = 0;
    // Using `<=` lets the segment after the last ':' through, while end > start skips empty
    // segments. So 'a::/b' gives the bases CWD/a and /b, with two candidates each.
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

PackDirSearch searchPackDir(const Variant& variant, const EnvLookup& lookup,
                            const std::string& cwd) {
  PackDirSearch search;
  std::unordered_set<std::string> seen;
  // Returns true when `dir` is the pack; otherwise notes it (once) as passed over.
  const auto tryDir = [&](const std::string& dir, bool packDirSetting) {
    // A directory already tried is neither tested again nor listed again; this covers repeated
    // candidates and a candidate equal to ORVEX_COREML_PACK_DIR.
    if (!seen.insert(dir).second) return false;
    std::optional<std::string> problem = packDirProblem(dir);
    if (!problem) {
      search.dir = dir;
      return true;
    }
    search.passedOver.push_back({dir, std::move(*problem), packDirSetting});
    return false;
  };
  if (const std::optional<std::string> explicitDir = env(lookup, kPackDirSetting)) {
    if (tryDir(absolutePath(*explicitDir, cwd), true)) return search;
  }
  const std::vector<std::string> candidates = packDirCandidates(variant, lookup, cwd);
  for (const std::string& candidate : candidates) {
    if (tryDir(candidate, false)) return search;
  }
  // When no pack is found, the search falls back to the first candidate. The list always starts
  // with three entries, so that candidate exists in the list, though the directory may not.
  search.dir = candidates.front();
  return search;
}

std::string resolvePackDir(const Variant& variant, const EnvLookup& lookup,
                           const std::string& cwd) {
  return searchPackDir(variant, lookup, cwd).dir;
}

std::string joinPath(std::string_view base, std::string_view component) {
  std::string joined(base);
  // A slash is added only when missing: joinPath("a/", "b") and joinPath("a", "b") both give a/b,
  // and an empty base gives /b.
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
  // On failure the fallback is '.', so absolutePath turns 'x' into './x' and relative settings
  // stay relative to the process.
  return ec ? std::string(".") : cwd.string();
}

}  // namespace orvex::clip
