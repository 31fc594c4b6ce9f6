/*
 * Names a JSON value for a type error by its kind, and quotes scalars with their written text, for
 * example integer `5` or string "a\"b".
 */
#include "host/describe.h"

#include "json/writer.h"

namespace orvex::host {

std::string describe_found(const json::Value& v) {
  using K = json::Value::Kind;
  switch (v.kind()) {
    case K::Null:
      return "null";
    case K::Bool:
      return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case K::UInt:
    case K::Int:
      return "integer `" + json::write(v) + "`";
    case K::Double: {
      std::string out = "floating point `";
      json::write_double(out, v.as_double_raw());
      return out + "`";
    }
    case K::String: {
      std::string out = "string \"";
      // Only backslash, quote, line feed, carriage return and tab are escaped; every other byte is
      // copied as it stands.
      for (char c : v.as_string()) {
        switch (c) {
          case '\\':
            out += "\\\\";
            break;
          case '"':
            out += "\\\"";
            break;
          case '\n':
            out += "\\n";
            break;
          case '\r':
            out += "\\r";
            break;
          case '\t':
            out += "\\t";
            break;
          default:
            out += c;
        }
      }
      return out + "\"";
    }
    case K::Array:
      return "sequence";
    case K::Object:
    case K::Raw:  // a request value read without a tree is an object here
      return "map";
  }
  // Reached only when the kind lies outside the enumerators handled above.
  return "";
}

}  // namespace orvex::host
