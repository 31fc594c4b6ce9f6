// Docstrings headed by the callable's signature in the form CPython reads into
// __text_signature__ ("name(a, b='cpu')" and a "--" line), so inspect.signature and help() show
// argument names and defaults. The signature is written from the same py::arg annotations the
// callable is defined with, so the two cannot disagree.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>

namespace orvex::vlmodel {

namespace signature_detail {

// Appends the parameter's name to `text`; never fails.
inline void append(std::string& text, const pybind11::arg& parameter) {
  text += parameter.name;
}

// Appends "name=" and the repr() of the default to `text`; fails only as repr() does.
inline void append(std::string& text, const pybind11::arg_v& parameter) {
  text += parameter.name;
  text += '=';
  text += pybind11::repr(parameter.value).cast<std::string>();
}

}  // namespace signature_detail

// Whether a callable is a plain function or takes the instance first.
enum class Callable { kFunction, kMethod };

// Returns `doc` headed by the signature of `name` with `parameters` (py::arg and py::arg_v,
// after "self" for a method). Fails only as repr() of a default value does.
template <typename... Parameters>
std::string signed_doc(const char* name, Callable kind, const char* doc,
                       const Parameters&... parameters) {
  std::string text = std::string(name) + "(";
  bool first = true;
  const auto separate = [&] {
    if (!first) text += ", ";
    first = false;
  };
  if (kind == Callable::kMethod) {
    separate();
    text += "self";
  }
  ((separate(), signature_detail::append(text, parameters)), ...);
  return text + ")\n--\n\n" + doc;
}

// Defines the function `name` on `module` with a signed docstring. Fails as pybind11's def does.
template <typename Function, typename... Parameters>
void def_function(pybind11::module_& module, const char* name, Function&& function, const char* doc,
                  const Parameters&... parameters) {
  const std::string text = signed_doc(name, Callable::kFunction, doc, parameters...);
  module.def(name, std::forward<Function>(function), parameters..., text.c_str());
}

// Defines the method `name` on `cls` (a py::class_) with a signed docstring. Fails as
// pybind11's def does.
template <typename Class, typename Function, typename... Parameters>
void def_method(Class& cls, const char* name, Function&& function, const char* doc,
                const Parameters&... parameters) {
  const std::string text = signed_doc(name, Callable::kMethod, doc, parameters...);
  cls.def(name, std::forward<Function>(function), parameters..., text.c_str());
}

// Defines the constructor `init` (a py::init) of `cls` with a signed docstring. Fails as
// pybind11's def does.
template <typename Class, typename Init, typename... Parameters>
void def_constructor(Class& cls, Init&& init, const char* doc, const Parameters&... parameters) {
  const std::string text = signed_doc("__init__", Callable::kMethod, doc, parameters...);
  cls.def(std::forward<Init>(init), parameters..., text.c_str());
}

}  // namespace orvex::vlmodel
