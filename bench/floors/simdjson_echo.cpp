// The throughput floor: read the whole request from standard input, parse it
// completely with simdjson (UTF-8 validated), write it back minified. What is
// left of an operation's time above this is the operation itself.
#include <simdjson.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main() {
  std::string input;
  char chunk[1 << 16];
  for (ssize_t n; (n = read(0, chunk, sizeof chunk)) > 0;) input.append(chunk, static_cast<size_t>(n));
  simdjson::dom::parser parser;
  simdjson::padded_string padded(input);
  simdjson::dom::element doc;
  if (auto error = parser.parse(padded).get(doc)) {
    std::fprintf(stderr, "%s\n", simdjson::error_message(error));
    return 2;
  }
  std::string out = simdjson::minify(doc);
  out += '\n';
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}
