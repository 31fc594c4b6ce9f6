#include "json/stream_writer.h"

#include <charconv>
#include <cstring>

#include "base/dcheck.h"
#include "json/scan.h"
#include "json/write_context.h"

namespace orvex::json {
namespace {

// Parts of strings up to this long that need no escape are laid out locally.
constexpr size_t kShortString = 48;
// Room for a string laid out locally, with its separator and quotes.
constexpr size_t kLocalText = 160;

// Copies `s` to `to` (room for s.size() bytes) when no byte of it needs an
// escape; returns whether it did. Bytes may be copied before a stop is met.
// Words are read overlapping at the end rather than byte by byte: most ids
// are a few bytes long.
bool copy_plain(std::string_view s, char* to) {
  const char* p = s.data();
  const size_t n = s.size();
  if (n >= 8) {
    auto word_at = [&](size_t at) {
      uint64_t word;
      std::memcpy(&word, p + at, 8);
      std::memcpy(to + at, &word, 8);
      return scan::run_stops(word) == 0;
    };
    for (size_t at = 0; at + 8 <= n; at += 8) {
      if (!word_at(at)) return false;
    }
    return n % 8 == 0 || word_at(n - 8);
  }
  if (n >= 4) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    std::memcpy(to, &low, 4);
    std::memcpy(to + n - 4, &high, 4);
    return scan::run_stops(low | (uint64_t{high} << 32)) == 0;
  }
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20) return false;
    to[i] = p[i];
  }
  return true;
}

}  // namespace

StreamWriter::StreamWriter(std::string& out, const detail::WriteContext& context)
    : out_(out), context_(context) {}

bool StreamWriter::take_separator() {
  if (depth_ == 0) {
    ORVEX_DCHECK(!top_written_);
    top_written_ = true;
    return false;
  }
  if (is_object_[depth_ - 1]) {
    // A value in an object follows its key, which wrote the comma.
    ORVEX_DCHECK(key_pending_);
    key_pending_ = false;
    return false;
  }
  const bool comma = has_element_[depth_ - 1];
  has_element_[depth_ - 1] = true;
  return comma;
}

void StreamWriter::before_value() {
  if (take_separator()) out_ += ',';
}

void StreamWriter::after_value() {
  if (depth_ > 0) context_.maybe_flush(out_);
}

void StreamWriter::open(char bracket, bool object) {
  before_value();
  ORVEX_DCHECK(depth_ < kMaxDepth);
  is_object_[depth_] = object;
  has_element_[depth_] = false;
  last_key_[depth_] = {};
  ++depth_;
  out_ += bracket;
}

void StreamWriter::close(char bracket, bool object) {
  ORVEX_DCHECK(depth_ > 0 && is_object_[depth_ - 1] == object && !key_pending_);
  --depth_;
  out_ += bracket;
  after_value();
}

void StreamWriter::begin_object() {
  open('{', true);
}

void StreamWriter::begin_array() {
  open('[', false);
}

void StreamWriter::end_object() {
  close('}', true);
}

void StreamWriter::end_array() {
  close(']', false);
}

void StreamWriter::key(MemberName name) {
  ORVEX_DCHECK(depth_ > 0 && is_object_[depth_ - 1] && !key_pending_);
  // The tree writer's objects keep their keys sorted; a reply written here
  // must come out the same.
  ORVEX_DCHECK(!has_element_[depth_ - 1] || last_key_[depth_ - 1] < name.name());
  const bool comma = has_element_[depth_ - 1];
  has_element_[depth_ - 1] = true;
  last_key_[depth_ - 1] = name.name();
  key_pending_ = true;
  char buf[MemberName::kMaxSize + 4];
  size_t n = 0;
  if (comma) buf[n++] = ',';
  buf[n++] = '"';
  std::memcpy(buf + n, name.name().data(), name.name().size());
  n += name.name().size();
  buf[n++] = '"';
  buf[n++] = ':';
  out_.append(buf, n);
}

void StreamWriter::string(std::string_view s) {
  string({s});
}

void StreamWriter::string(std::initializer_list<std::string_view> parts) {
  // Most strings of a reply are short ids and messages made of short parts:
  // they are laid out here, separator and quotes included, and go in one copy.
  char buf[kLocalText];
  size_t n = 0;
  if (take_separator()) buf[n++] = ',';
  buf[n++] = '"';
  for (std::string_view part : parts) {
    // One byte stays free for the closing quote.
    if (part.size() < kLocalText - n && part.size() <= kShortString && copy_plain(part, buf + n)) {
      n += part.size();
    } else {
      out_.append(buf, n);
      n = 0;
      detail::append_escaped_chunked(out_, part, context_);
    }
  }
  buf[n++] = '"';
  out_.append(buf, n);
  after_value();
}

void StreamWriter::integer(int64_t n) {
  before_value();
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, res.ptr);
  after_value();
}

void StreamWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  after_value();
}

void StreamWriter::null() {
  before_value();
  out_ += "null";
  after_value();
}

void StreamWriter::value(const Value& v) {
  before_value();
  detail::write_value(out_, v, context_);
  after_value();
}

void write_chunked(std::string& out, const Writable& value, size_t chunk,
                   const std::function<void(std::string&)>& flush, const Document* document) {
  const auto context = detail::WriteContext::chunked(chunk, flush, document);
  StreamWriter writer(out, context);
  value.write(writer);
  ORVEX_DCHECK(writer.complete());
}

std::string write(const Writable& value) {
  std::string out;
  const detail::WriteContext context;
  StreamWriter writer(out, context);
  value.write(writer);
  ORVEX_DCHECK(writer.complete());
  return out;
}

}  // namespace orvex::json
