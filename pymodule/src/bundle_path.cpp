#include "bundle_path.h"

#include "error.h"
#include "file_errors.h"
#include "python_text.h"

namespace py = pybind11;

namespace orvex::vlmodel {

namespace {

py::object as_path(const py::object& path) {
  return py::module_::import("pathlib").attr("Path")(path);
}

// The manifest of a bundle directory lives inside it; a ".vlmodel" file is the manifest itself.
py::object manifest_of(const py::object& bundle) {
  if (bundle.attr("is_dir")().cast<bool>()) {
    py::object manifest = bundle / py::str(kManifestName);
    if (!manifest.attr("is_file")().cast<bool>()) {
      throw Error::value("model bundle has no " + std::string(kManifestName) + ": " +
                         utf8_text(bundle));
    }
    return manifest;
  }
  return bundle;
}

// A payload must sit next to its manifest: a bare file name, so a manifest cannot point
// the loader at files outside the bundle.
bool is_plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

bool is_model_bundle(const py::object& path) {
  py::object p = as_path(path);
  std::string suffix = p.attr("suffix").attr("lower")().cast<std::string>();
  return suffix == ".vlmodel" || p.attr("is_dir")().cast<bool>();
}

py::str resolve_payload_path(const py::object& bundle_path) {
  py::object bundle = as_path(py::module_::import("os").attr("fsdecode")(bundle_path));
  if (!is_model_bundle(bundle)) return py::str(bundle);

  py::object manifest_path = manifest_of(bundle);
  const std::string where = utf8_text(manifest_path);
  const py::object payload = noting_file(FilePart::kManifest, &where, [&] {
    py::object text = manifest_path.attr("read_text")(py::arg("encoding") = "utf-8");
    py::object manifest = py::module_::import("json").attr("loads")(text);
    if (!py::isinstance<py::dict>(manifest) || !manifest.contains("payload") ||
        !py::isinstance<py::str>(manifest["payload"])) {
      throw Error::value(
          "model bundle manifest must be a JSON object whose \"payload\" names "
          "the checkpoint file: " +
          where);
    }
    // Checked as the file system will take it; a name it cannot encode raises
    // UnicodeEncodeError, a ValueError.
    py::object name = manifest["payload"];
    const std::string bytes =
        py::module_::import("os").attr("fsencode")(name).cast<py::bytes>().cast<std::string>();
    if (!is_plain_file_name(bytes)) {
      throw Error::value("model bundle payload must be a file name next to its manifest: " + where);
    }
    return name;
  });
  py::object folder = manifest_path.attr("parent");
  return py::str(folder / payload);
}

}  // namespace orvex::vlmodel
