/*
 * Finds or builds the compiled form of a model and loads it through a Runtime. loadCompiledModel
 * tries, in order, a sibling ".mlmodelc" beside the source, then a cache copy under ORVEX_DATA_DIR
 * or the user's cache directory, then the source itself. Only when all of them fail does it
 * compile into a ScratchDirectory, copy the result into the cache (replacing any older copy) and
 * to the sibling path when that is free, then load the cache copy. The scratch directory is
 * removed when its owner goes out of scope, whether compiling succeeded or not.
 */
#include "model_store.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "output.h"
#include "worker_error.h"

namespace orvex::clip {
namespace {

namespace fs = std::filesystem;

// The error code is swallowed, so a path whose existence cannot be checked counts as absent.
bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::path(path), ec);
}

std::string lastComponent(const std::string& path) {
  return fs::path(path).filename().string();
}

// Falls back to "/tmp" whenever the standard library reports an error naming the temporary
// directory.
std::string temporaryDirectory() {
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  return ec ? std::string("/tmp") : tmp.string();
}

// A fresh private directory under the temporary directory, removed with its contents
// when this object goes away.
class ScratchDirectory {
 public:
  // Returns the new directory, or a platform WorkerError when it cannot be made.
  static Result<std::unique_ptr<ScratchDirectory>> make() {
    // mkdtemp replaces the six trailing X characters in place and creates the directory with
    // owner-only permissions, so `pattern` ends up holding the real path.
    std::string pattern = joinPath(temporaryDirectory(), "orvex-compile-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
      return WorkerError::platform("cannot create a directory in " + temporaryDirectory() + ": " +
                                   std::strerror(errno));
    }
    return std::unique_ptr<ScratchDirectory>(new ScratchDirectory(std::move(pattern)));
  }
  // Removal errors are ignored, since a destructor has no way to report them.
  ~ScratchDirectory() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  explicit ScratchDirectory(std::string path) : path_(std::move(path)) {}

  std::string path_;
};

WorkerError fileSystemFailure(const std::string& what, const std::string& path,
                              const std::error_code& ec) {
  return WorkerError::platform("cannot " + what + " " + path + ": " + ec.message());
}

void copyTree(const std::string& from, const std::string& to, std::error_code& ec) {
  fs::copy(from, to, fs::copy_options::recursive, ec);
}

}  // namespace

// XDG_CACHE_HOME counts only when it is an absolute path; an empty or relative value falls through
// to HOME, then to the current user's password-database entry.
std::string userCachesDirectory(const EnvLookup& lookup) {
  if (const std::optional<std::string> xdg = lookup("XDG_CACHE_HOME");
      xdg && !xdg->empty() && xdg->front() == '/') {
    return *xdg;
  }
  if (const std::optional<std::string> home = lookup("HOME"); home && !home->empty()) {
    return joinPath(*home, ".cache");
  }
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    return joinPath(entry->pw_dir, ".cache");
  }
  return temporaryDirectory();
}

// Example: "/packs/image.mlpackage" becomes "/packs/image.mlmodelc".
std::string siblingCompiledPath(const std::string& source) {
  return fs::path(source).replace_extension(".mlmodelc").string();
}

std::string compiledCacheURL(const std::string& source, const EnvLookup& lookup) {
  // The cache name comes from the stem alone, so "a/image.mlpackage" and "b/image.mlpackage" map
  // to the same cache copy. A relative ORVEX_DATA_DIR is resolved against the current directory.
  const std::string name = fs::path(source).stem().string() + ".mlmodelc";
  if (const std::optional<std::string> data = env(lookup, "ORVEX_DATA_DIR")) {
    return joinPath(absolutePath(*data, currentDirectory()), "models/coreml-compiled/" + name);
  }
  return joinPath(userCachesDirectory(lookup), "Orvex/coreml-compiled/" + name);
}

Result<std::unique_ptr<Model>> loadCompiledModel(const std::string& source, Runtime& runtime,
                                                 const EnvLookup& lookup) {
  if (fs::path(source).extension() == ".mlmodelc") return runtime.loadCompiled(source);

  const std::string sibling = siblingCompiledPath(source);
  const std::string cached = compiledCacheURL(source, lookup);
  // A candidate that exists but fails to load is only logged, and the next one is tried.
  for (const std::string& candidate : {sibling, cached}) {
    if (!exists(candidate)) continue;
    Result<std::unique_ptr<Model>> loaded = runtime.loadCompiled(candidate, source);
    if (loaded.ok()) return loaded;
    logLine("mlmodelc load failed (" + lastComponent(candidate) +
            "): " + loaded.error().description());
  }
  // A package is not loadable as it is; it is compiled below.
  if (Result<std::unique_ptr<Model>> loaded = runtime.loadCompiled(source); loaded.ok()) {
    return loaded;
  }

  logLine("compiling " + lastComponent(source) + " \u2026");
  const Result<std::unique_ptr<ScratchDirectory>> scratch = ScratchDirectory::make();
  if (!scratch.ok()) return scratch.error();
  // The scratch copy takes the cache copy's file name, so the tree can be copied over under that
  // name.
  const std::string compiled =
      joinPath(scratch.value()->path(), fs::path(cached).filename().string());
  if (const Status made = runtime.compile(source, compiled); !made.ok()) return made.error();

  std::error_code ec;
  const std::string cacheParent = fs::path(cached).parent_path().string();
  fs::create_directories(cacheParent, ec);
  if (ec) return fileSystemFailure("create", cacheParent, ec);
  // An existing cache copy has already failed to load above. fs::copy with the recursive option
  // would merge into it, so it is removed first.
  if (exists(cached)) {
    fs::remove_all(cached, ec);
    if (ec) return fileSystemFailure("remove", cached, ec);
  }
  copyTree(compiled, cached, ec);
  if (ec) return fileSystemFailure("copy to", cached, ec);

  // An existing sibling is left untouched, even though it failed to load above.
  if (!exists(sibling)) {
    copyTree(compiled, sibling, ec);
    // The sibling copy only speeds up later starts; a failed one must not linger half-written.
    if (ec) fs::remove_all(sibling, ec);
  }
  // The cache copy is loaded rather than the scratch copy, because the scratch directory is
  // deleted when this function returns.
  return runtime.loadCompiled(cached, source);
}

}  // namespace orvex::clip
