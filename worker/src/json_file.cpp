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

std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WorkerError::platform("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw WorkerError::platform("cannot read " + path + ": " + std::strerror(errno));
  return content.str();
}

nlohmann::json parseJsonText(const std::string& text, const std::string& where) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The library's message names its own internals; the position is what a person needs.
    const std::string prefix = where + ": not valid JSON: ";
    if (base::trim(text).empty()) throw WorkerError::platform(prefix + "it is empty");
    if (e.byte > text.size())
      throw WorkerError::platform(prefix + "it ends before the document does");
    const size_t at = e.byte > 0 ? e.byte - 1 : 0;  // the offending byte
    const auto before = text.begin() + static_cast<std::ptrdiff_t>(at);
    const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), before, '\n'));
    const size_t lineEnd = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
    const size_t column = lineEnd == std::string::npos ? at + 1 : at - lineEnd;
    throw WorkerError::platform(prefix + "unexpected text at line " + std::to_string(line) +
                                ", column " + std::to_string(column));
  } catch (const nlohmann::json::exception&) {
    throw WorkerError::platform(where + ": not valid JSON");
  }
}

}  // namespace orvex::clip
