// Where compiled models live and how a model source becomes a loaded model:
// sibling copy next to the package, cache copy, compile on demand.
#pragma once

#include <memory>
#include <string>

#include "config.h"
#include "runtime.h"
#include "worker_error.h"

namespace orvex::clip {

// Returns the user's cache directory: $XDG_CACHE_HOME, else ~/.cache, else the
// temporary directory. Never fails.
std::string userCachesDirectory(const EnvLookup& lookup);

// Returns the sibling compiled copy of `source`: its path with the last extension
// replaced by ".mlmodelc". Never fails.
std::string siblingCompiledPath(const std::string& source);

// Returns the cache copy of `source`: under ORVEX_DATA_DIR
// "models/coreml-compiled/<name>.mlmodelc", else under the user's cache directory
// "Orvex/coreml-compiled/<name>.mlmodelc". Never fails.
std::string compiledCacheURL(const std::string& source, const EnvLookup& lookup);

// Returns the model loaded from `source`: a ".mlmodelc" source is loaded as it is;
// otherwise the sibling and cache copies are tried (failures logged), then the
// source itself, then the source is compiled, copied to the cache (and to the
// sibling path when that is free) and the cache copy loaded. Returns a platform
// WorkerError when loading, compiling or copying fails.
Result<std::unique_ptr<Model>> loadCompiledModel(const std::string& source, Runtime& runtime,
                                                 const EnvLookup& lookup);

}  // namespace orvex::clip
