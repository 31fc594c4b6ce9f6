/*
 * Turns multi-line library messages into one line fit for a log or reply, and folds ASCII capitals
 * to lower case.
 */
#include "text.h"

#include "base/white_space.h"

namespace orvex::clip {

std::string cleanErrorText(std::string_view message) {
  std::string clean;
  while (!message.empty()) {
    const size_t end = message.find_first_of("\r\n");
    std::string_view line = base::trim(message.substr(0, end));
    // With no line break left, the rest is the last line. A CR LF pair yields an empty line
    // between them, which the blank check drops.
    message = end == std::string_view::npos ? std::string_view() : message.substr(end + 1);
    while (line.starts_with('>')) line = base::trim(line.substr(1));
    if (line.empty()) continue;
    if (!clean.empty()) clean.push_back(' ');
    clean.append(line);
  }
  return clean;
}

std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace orvex::clip
