// Python text as UTF-8 for messages and names: a str may hold lone surrogates (from JSON
// "\udcff" escapes, or file names that are not UTF-8), which UTF-8 cannot hold.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace orvex::vlmodel {

// Returns str(`value`) as UTF-8, each character UTF-8 cannot hold written as its backslash
// escape; raises only what str() raises.
inline std::string utf8_text(const pybind11::handle& value) {
  return pybind11::str(value)
      .attr("encode")("utf-8", "backslashreplace")
      .cast<pybind11::bytes>()
      .cast<std::string>();
}

}  // namespace orvex::vlmodel
