// The one table of operations: name, request kind, typed fields, function.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ops/outcome.h"

namespace orvex::host {

enum class FieldKind {
  Any,             // any JSON value (null included)
  String,          // a string
  NullableString,  // a string, or null meaning absent
  NullableIdList,  // an array of strings, or null meaning absent
};

struct FieldSpec {
  const char* name;   // primary name, used in messages and by the operation
  const char* alias;  // camelCase alias, or nullptr
  FieldKind kind;
  bool required;
};

struct Operation {
  const char* name;
  bool generic;  // reads the whole request object; no typed fields
  std::span<const FieldSpec> fields;
  ops::OperationFn fn;
};

// The seventeen operations in their fixed order.
std::span<const Operation> operations();
// Returns the operation named exactly `name`, or nullptr.
const Operation* find_operation(std::string_view name);
// "unknown variant `<name>`, expected one of `ping`, ..." listing every operation.
std::string unknown_operation_message(std::string_view name);

}  // namespace orvex::host
