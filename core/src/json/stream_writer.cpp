#include "json/stream_writer.h"

#include <charconv>
#include <cstring>

#include "base/dcheck.h"
#include "json/scan.h"
#include "json/write_context.h"

namespace orvex::json {
namespace {

// Strings up to this long that need no escape are laid out in one copy.
constexpr size_t kShortString = 48;

// Returns whether `s` holds no byte that needs an escape.
bool plain_text(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if (scan::run_stops(word) != 0) return false;
  }
  // The tail is padded with spaces, which need no escape.
  uint64_t word = 0x2020202020202020ULL;
  if (p != end) std::memcpy(&word, p, static_cast<size_t>(end - p));
  return scan::run_stops(word) == 0;
}

// Returns whether `s` can go through append_quoted.
bool short_plain(std::string_view s) {
  return s.size() <= kShortString && plain_text(s);
}

// Appends a comma when `comma`, `s` quoted, and a colon when `colon`, in one
// copy: most strings of a reply are short ids, and most keys short names.
// `s` must be short_plain; checked: ORVEX_DCHECK.
void append_quoted(std::string& out, bool comma, std::string_view s, bool colon) {
  ORVEX_DCHECK(short_plain(s));
  char buf[kShortString + 4];
  size_t n = 0;
  if (comma) buf[n++] = ',';
  buf[n++] = '"';
  if (!s.empty()) std::memcpy(buf + n, s.data(), s.size());
  n += s.size();
  buf[n++] = '"';
  if (colon) buf[n++] = ':';
  out.append(buf, n);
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

void StreamWriter::key(std::string_view name) {
  ORVEX_DCHECK(depth_ > 0 && is_object_[depth_ - 1] && !key_pending_);
  // The tree writer's objects keep their keys sorted; a reply written here
  // must come out the same.
  ORVEX_DCHECK(!has_element_[depth_ - 1] || last_key_[depth_ - 1] < name);
  const bool comma = has_element_[depth_ - 1];
  has_element_[depth_ - 1] = true;
  last_key_[depth_ - 1] = name;
  key_pending_ = true;
  if (short_plain(name)) {
    append_quoted(out_, comma, name, true);
    return;
  }
  if (comma) out_ += ',';
  detail::write_text(out_, name, context_);
  out_ += ':';
}

void StreamWriter::string(std::string_view s) {
  if (short_plain(s)) {
    append_quoted(out_, take_separator(), s, false);
    after_value();
    return;
  }
  before_value();
  detail::write_text(out_, s, context_);
  after_value();
}

void StreamWriter::string(std::initializer_list<std::string_view> parts) {
  before_value();
  out_ += '"';
  for (std::string_view part : parts) detail::append_escaped_chunked(out_, part, context_);
  out_ += '"';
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
  detail::WriteContext context;
  context.chunk = chunk;
  context.flush = &flush;
  context.document = document;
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
