// A JSON text checked and held with its document, so that it can be read in
// place: what tests and tools hand to the readers of request values.
#pragma once

#include <string>
#include <string_view>

#include "json/parser.h"
#include "json/raw.h"

namespace orvex::json {

class CheckedText {
 public:
  // Checks `text` as one JSON document; raw() is absent when it is not one.
  explicit CheckedText(std::string text) : text_(std::move(text)) {
    Result<Raw> checked = check(text_, document_);
    if (checked.ok()) raw_ = checked.value();
  }
  CheckedText(const CheckedText&) = delete;
  CheckedText& operator=(const CheckedText&) = delete;

  // The document's value, or absent after a syntax error.
  const Raw& raw() const { return raw_; }
  const Document& document() const { return document_; }

 private:
  std::string text_;
  Document document_;
  Raw raw_;
};

}  // namespace orvex::json
