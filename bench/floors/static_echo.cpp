// The start-up floor of a real request: a statically linked program that reads
// standard input, parses it completely (UTF-8 validated) and writes it back
// minified. simdjson comes only as a shared library, so this one uses the
// header-only RapidJSON, which links statically.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main() {
  std::string input;
  char chunk[1 << 16];
  for (ssize_t n; (n = read(0, chunk, sizeof chunk)) > 0;)
    input.append(chunk, static_cast<size_t>(n));
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseStopWhenDoneFlag>(
      input.data(), input.size());
  if (doc.HasParseError()) {
    std::fprintf(stderr, "%s\n", rapidjson::GetParseError_En(doc.GetParseError()));
    return 2;
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  doc.Accept(writer);
  buffer.Put('\n');
  return std::fwrite(buffer.GetString(), 1, buffer.GetSize(), stdout) == buffer.GetSize() ? 0 : 1;
}
