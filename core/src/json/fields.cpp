/*
 * Words every field error and the texts of the field reference. describe_found names what a
 * request held, and expected_text and accepted_text name what a kind asks for. check_strict joins
 * these into "invalid type: <found>, expected <what>" errors. fits is the bare kind test that
 * check_strict and the reader's finish step share. The duplicate and missing field errors are also
 * built here.
 */
#include "json/fields.h"

#include "json/writer.h"

namespace orvex::json {

std::string describe_found(const Value& v) {
  using K = Value::Kind;
  switch (v.kind()) {
    case K::Null:
      return "null";
    case K::Bool:
      return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case K::UInt:
    case K::Int:
      return "integer `" + write(v) + "`";
    // Doubles are written the way the writer writes them, so 1.5 shows as floating point `1.5`.
    case K::Double: {
      std::string out = "floating point `";
      write_double(out, v.as_double_raw());
      return out + "`";
    }
    case K::String: {
      std::string out = "string \"";
      // Only backslash, quote, newline, carriage return and tab are escaped. Other bytes, UTF-8
      // sequences included, are copied as they stand.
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
    case K::Raw:
      return "map";
  }
  return "";
}

namespace {

Error type_error(const Raw& found, Expect expect) {
  return Error::invalid_request("invalid type: " + describe_found(found) + ", expected " +
                                std::string(expected_text(expect)));
}

}  // namespace

// Arrays and objects are named before to_value, so their contents are never converted just to be
// described.
std::string describe_found(const Raw& v) {
  if (v.is_array()) return "sequence";
  if (v.is_object()) return "map";
  return describe_found(v.to_value());
}

std::string_view expected_text(Expect expect) {
  switch (expect) {
    case Expect::Any:
      return "any value";
    case Expect::String:
    case Expect::NullableString:
      return "a string";
    case Expect::StringList:
    case Expect::Array:
      return "a sequence";
    case Expect::Number:
      return "a number";
    case Expect::Integer:
      return "an integer";
    case Expect::Object:
      return "a map";
    case Expect::True:
      return "a boolean";
  }
  return "";
}

std::string_view accepted_text(Expect expect) {
  switch (expect) {
    case Expect::NullableString:
      return "a string, or null";
    case Expect::StringList:
      // The type error says only "a sequence", but the reference also names the element kind and
      // the null case.
      return "a sequence of strings, or null";
    case Expect::Array:
      return "a sequence";
    case Expect::True:
      return "true (any other value reads as false)";
    default:
      return expected_text(expect);
  }
}

namespace detail {

bool fits(Expect expect, const Raw& v) {
  switch (expect) {
    case Expect::Any:
    // True fits any value, because storing reads a non-true value as false.
    case Expect::True:
      return true;
    case Expect::String:
    case Expect::NullableString:
      return v.is_string();
    case Expect::StringList:
    case Expect::Array:
      return v.is_array();
    case Expect::Number:
      return v.is_number();
    case Expect::Integer:
      return v.is_integer();
    case Expect::Object:
      return v.is_object();
  }
  return false;
}

std::string number_text(double d) {
  std::string out;
  write_double(out, d);
  return out;
}

Status check_strict(Expect expect, const Raw& v) {
  switch (expect) {
    case Expect::Any:
    case Expect::True:
      return {};
    case Expect::NullableString:
      // Null passes only for the nullable kind. Any other value falls through to the plain string
      // check.
      if (v.is_null()) return {};
      [[fallthrough]];
    case Expect::String:
      if (v.is_string()) return {};
      // The error is worded as for Expect::String, so NullableString errors also say "expected a
      // string".
      return type_error(v, Expect::String);
    case Expect::StringList: {
      if (v.is_null()) return {};
      if (!v.is_array()) return type_error(v, Expect::StringList);
      Status status;
      // Only the first non-string element is reported. Later elements are still visited but leave
      // the status as it is, so ["a",1.5] reports 1.5.
      v.for_each_element([&](const Raw& e) {
        if (status.ok() && !e.is_string()) status = type_error(e, Expect::String);
      });
      return status;
    }
    default:
      // Number, Integer, Array and Object need no null handling: fits rejects null for each of
      // them.
      if (detail::fits(expect, v)) return {};
      return type_error(v, expect);
  }
}

Error duplicate_field(std::string_view name) {
  return Error::invalid_request("duplicate field `" + std::string(name) + "`");
}

Error missing_field(std::string_view name) {
  return Error::invalid_request("missing field `" + std::string(name) + "`");
}

}  // namespace detail
}  // namespace orvex::json
