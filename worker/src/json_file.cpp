#include "json_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/white_space.h"
#include "text.h"
#include "worker_error.h"

namespace orvex::clip {
namespace {

using nlohmann::json;

// Reads a document only to learn where it stops being JSON: the parser hands the error to
// this handler (which stops it there) instead of throwing it.
class ParseErrorPosition final : public nlohmann::json_sax<json> {
 public:
  size_t byte = 0;  // the parser's count of bytes read when it met the error

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    byte = position;
    return false;
  }
};

}  // namespace

Result<std::string> readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return WorkerError::platform("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return WorkerError::platform("cannot read " + path + ": " + std::strerror(errno));
  return content.str();
}

Result<nlohmann::json> parseJsonText(const std::string& text, const std::string& where) {
  nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_discarded()) return document;
  // The library's message names its own internals; the position is what a person needs.
  const std::string prefix = where + ": not valid JSON: ";
  if (base::trim(text).empty()) return WorkerError::platform(prefix + "it is empty");
  ParseErrorPosition position;
  (void)nlohmann::json::sax_parse(text, &position);
  if (position.byte > text.size()) {
    return WorkerError::platform(prefix + "it ends before the document does");
  }
  const size_t at = position.byte > 0 ? position.byte - 1 : 0;  // the offending byte
  const auto before = text.begin() + static_cast<std::ptrdiff_t>(at);
  const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), before, '\n'));
  const size_t lineEnd = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  const size_t column = lineEnd == std::string::npos ? at + 1 : at - lineEnd;
  return WorkerError::platform(prefix + "unexpected text at line " + std::to_string(line) +
                               ", column " + std::to_string(column));
}

}  // namespace orvex::clip
