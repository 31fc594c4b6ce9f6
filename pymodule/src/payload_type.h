// The Python face of a payload: the `_Payload` type with its buffer export, opening a payload
// from a checkpoint path or bundle, and a scope that closes it.
#pragma once

#include <pybind11/pybind11.h>

#include "payload.h"

namespace orvex::vlmodel {

// Registers the `_Payload` class (read-only buffer, length, indexing and slicing, `name`,
// `closed`, `close()`, context manager) on `module`; fails only if Python cannot make the type.
void register_payload_type(pybind11::module_& module);

// Returns a new open `_Payload` for `bundle_path` (a checkpoint file or a model bundle), after
// raising the audit event "velmontVlmodelMemory.map_payload" (path, size) once it is mapped.
// Raises OSError when the file cannot be mapped, ValueError for a malformed bundle, and what an
// audit hook raises.
pybind11::object open_payload(const pybind11::object& bundle_path);

// Returns the payload behind `object`, or nullptr when it is not a `_Payload`; never fails.
Payload* payload_of(const pybind11::handle& object);

// Returns the source file name of the payload behind `object`, or nullptr when it is not a
// `_Payload`; never fails.
inline const std::string* payload_name(const pybind11::handle& object) {
  const Payload* payload = payload_of(object);
  return payload != nullptr ? &payload->name() : nullptr;
}

// Ends a payload scope when it leaves, whether the loader returned or raised.
class PayloadScope {
 public:
  // Opens the payload of `bundle_path`; fails as open_payload does.
  explicit PayloadScope(const pybind11::object& bundle_path);
  ~PayloadScope();
  PayloadScope(const PayloadScope&) = delete;
  PayloadScope& operator=(const PayloadScope&) = delete;

  // Returns the `_Payload` object; never fails.
  const pybind11::object& object() const { return object_; }
  // Returns the payload; never fails.
  Payload& payload() const { return *payload_; }

 private:
  pybind11::object object_;
  Payload* payload_;
};

}  // namespace orvex::vlmodel
