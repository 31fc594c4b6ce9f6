// `with` support for a class whose instances hold something until close().
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "signatures.h"

namespace orvex::vlmodel {

// Defines __enter__ (returns the instance) and __exit__ (calls close(), lets exceptions pass)
// on `cls`, a py::class_ whose type has close(); `what` names an instance in the docstrings.
// Fails as pybind11's def does.
template <typename Class>
void def_context_manager(Class& cls, const std::string& what) {
  const std::string enter = "Returns the " + what + " itself.";
  const std::string exit = "Closes the " + what + ", as close() does; exceptions pass.";
  def_method(
      cls, "__enter__", [](const pybind11::object& self) { return self; }, enter.c_str());
  def_method(
      cls, "__exit__",
      [](typename Class::type& self, const pybind11::object&, const pybind11::object&,
         const pybind11::object&) { self.close(); },
      exit.c_str(), pybind11::arg("exc_type"), pybind11::arg("exc_value"),
      pybind11::arg("traceback"));
}

}  // namespace orvex::vlmodel
