// Start-up configuration: environment lookup, model variant and pack directory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::clip {

// Looks up one raw environment variable; returns nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Returns a lookup over the process's own environment. Never fails.
EnvLookup processEnvironment();

// Returns the variable's value trimmed of white space and line ends; nullopt when
// unset or blank. Never fails.
std::optional<std::string> env(const EnvLookup& lookup, const std::string& name);

// One model variant with its pack directory name, default package file and embedding size.
struct Variant {
  std::string_view name;
  std::string_view packDirName;
  std::string_view defaultPackage;
  int defaultDim;
};

// Returns the variant chosen by ORVEX_COREML_CLIP_VARIANT, else ORVEX_VISUAL_CLIP_TIER,
// else m2s2; unknown names give m2s2. Never fails.
const Variant& resolveVariant(const EnvLookup& lookup);

// Returns "NAME=value" for the variable resolveVariant reads when its value names no
// variant (and so means m2s2); nullopt when it names one or neither variable is set.
// Never fails.
std::optional<std::string> unknownVariantSetting(const EnvLookup& lookup);

// Returns the variable as a whole number from `least` to `most`; nullopt when it is unset
// or blank, and, with a log line "ignoring NAME=value: …", when it is anything else.
// Never fails.
std::optional<uint64_t> wholeNumberSetting(const EnvLookup& lookup, const std::string& name,
                                           uint64_t least, uint64_t most);

// Returns the pack directories searched for `variant`, in search order, as absolute
// paths (relative settings are taken against `cwd`). Never fails.
std::vector<std::string> packDirCandidates(const Variant& variant, const EnvLookup& lookup,
                                           const std::string& cwd);

// A pack directory looked at and passed over, and why.
struct PackDirMiss {
  std::string dir;
  std::string reason;           // "no such directory", "no metadata.json in it", …
  bool packDirSetting = false;  // `dir` is ORVEX_COREML_PACK_DIR
};

// Where the pack was looked for: the directory chosen as resolvePackDir chooses it, and
// the distinct directories looked at before it, in order, with why each was passed over
// (the candidates, and ORVEX_COREML_PACK_DIR first when it is set).
struct PackDirSearch {
  std::string dir;
  std::vector<PackDirMiss> passedOver;
};

// Returns the search for `variant`'s pack (see PackDirSearch). Never fails.
PackDirSearch searchPackDir(const Variant& variant, const EnvLookup& lookup,
                            const std::string& cwd);

// Returns ORVEX_COREML_PACK_DIR when it holds metadata.json, else the first candidate
// holding metadata.json, else the first candidate. The result may not exist. Never fails.
std::string resolvePackDir(const Variant& variant, const EnvLookup& lookup, const std::string& cwd);

// Returns `base` + "/" + `component` as plain text, without doubling a slash. Never fails.
std::string joinPath(std::string_view base, std::string_view component);

// Returns `path` made absolute against `cwd`, without trailing slashes. Never fails.
std::string absolutePath(std::string_view path, std::string_view cwd);

// Returns the process's current working directory, or "." when it cannot be read.
std::string currentDirectory();

}  // namespace orvex::clip
