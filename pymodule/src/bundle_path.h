// Model bundles: which paths are bundles, and which checkpoint file a bundle's manifest names.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace orvex::vlmodel {

// Name of the manifest inside a bundle directory.
inline constexpr const char* kManifestName = "manifest.json";

// Returns true when `path` (str or path-like) names a model bundle: a directory, or a file
// whose lower-cased suffix is ".vlmodel". Never fails for a str or path-like argument.
bool is_model_bundle(const pybind11::object& path);

// Returns the text path (a str) of the checkpoint file that `bundle_path` stands for: the path
// itself for a plain file, or the payload named by a bundle's manifest. Throws
// Error (ValueError) for a malformed manifest, and lets OSError and JSON errors of reading it
// propagate.
pybind11::str resolve_payload_path(const pybind11::object& bundle_path);

}  // namespace orvex::vlmodel
