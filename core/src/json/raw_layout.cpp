// Laying out passed-through request text as the writer lays out a tree:
// object members sorted by their decoded keys (a later duplicate winning),
// numbers and strings in the writer's own forms. No tree is built: a long
// container already in that layout is copied whole, other arrays element by
// element, and an object costs one entry per member while it is written.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/dcheck.h"
#include "json/number_text.h"
#include "json/scan.h"
#include "json/write_context.h"
#include "json/writer.h"

namespace orvex::json {
namespace detail {
namespace {

// One member of an object being laid out: where its key and its value start.
struct MemberAt {
  const char* key;  // the key's body, after the opening quote
  const char* value;
  uint32_t key_size;
  bool key_plain;  // no escape in the key
};

// The members of the objects being laid out, innermost last: reserved up front
// (reserve_raw_layout), so that a streamed reply allocates nothing once begun.
std::vector<MemberAt>& member_stack() {
  static std::vector<MemberAt> stack;
  return stack;
}

// The decoded bytes of a string body, one at a time.
class DecodedBytes {
 public:
  DecodedBytes(const char* p, const char* end) : p_(p), end_(end) {}
  // Returns the next byte (0..255), or -1 at the end.
  int next() {
    if (at_ < held_) return static_cast<unsigned char>(buf_[at_++]);
    if (p_ >= end_) return -1;
    if (*p_ != '\\') return static_cast<unsigned char>(*p_++);
    held_ = scan::decode_escape(p_, buf_);
    at_ = 1;
    return static_cast<unsigned char>(buf_[0]);
  }

 private:
  const char* p_;
  const char* end_;
  char buf_[4];
  size_t held_ = 0;
  size_t at_ = 0;
};

// Compares two keys by their decoded bytes.
int compare_keys(const MemberAt& a, const MemberAt& b) {
  if (a.key_plain && b.key_plain) {
    return std::string_view(a.key, a.key_size).compare(std::string_view(b.key, b.key_size));
  }
  DecodedBytes x(a.key, a.key + a.key_size);
  DecodedBytes y(b.key, b.key + b.key_size);
  while (true) {
    const int cx = x.next();
    const int cy = y.next();
    if (cx != cy) return cx < cy ? -1 : 1;
    if (cx < 0) return 0;
  }
}

// Appends a string body (between its quotes) as the writer writes the decoded
// string, quotes included, handing long strings over in pieces; only escapes
// are decoded and written again.
void write_body(std::string& out, const char* p, const char* end, const WriteContext& context) {
  const size_t run = context.flush != nullptr ? std::max<size_t>(context.chunk / 8, 1) : SIZE_MAX;
  out += '"';
  while (p < end) {
    context.maybe_flush(out);
    if (*p == '\\') {
      char buf[4];
      const size_t n = scan::decode_escape(p, buf);
      append_escaped(out, std::string_view(buf, n));
      continue;
    }
    const char* stop = p;
    const size_t limit = std::min<size_t>(run, static_cast<size_t>(end - p));
    const void* slash = std::memchr(p, '\\', limit);
    stop = slash != nullptr ? static_cast<const char*>(slash) : p + limit;
    // Checked text holds no quote or control character unescaped: the bytes
    // up to the next escape are already as the writer writes them.
    ORVEX_DCHECK(scan::end_of_run(p, stop) == stop);
    out.append(p, stop);
    p = stop;
  }
  out += '"';
}

// Appends text that already stands as the writer writes it, handing it over
// in pieces: the text held never exceeds a piece (or a run of chunk / 8 bytes
// when the writer does not empty its text), however long the copy.
void copy_canonical(std::string& out, const char* p, const char* end, const WriteContext& context) {
  if (context.flush == nullptr) {
    out.append(p, end);
    return;
  }
  const size_t run = std::max<size_t>(context.chunk / 8, 1);
  while (p < end) {
    context.maybe_flush(out);
    const size_t room = context.chunk > out.size() ? context.chunk - out.size() : 0;
    const size_t n = std::min(std::max(room, run), static_cast<size_t>(end - p));
    out.append(p, n);
    p += n;
  }
}

// Lays out the value starting at `p`; returns the byte after it.
const char* layout(std::string& out, const char* p, const char* end, const WriteContext& context);

const char* layout_object(std::string& out, const char* p, const char* end,
                          const WriteContext& context) {
  std::vector<MemberAt>& stack = member_stack();
  const size_t base = stack.size();
  p = scan::skip_space(p + 1, end);
  while (*p != '}') {
    const char* key_end = scan::string_end(p, end);
    MemberAt m;
    m.key = p + 1;
    m.key_size = static_cast<uint32_t>(key_end - p - 2);
    m.key_plain = std::memchr(m.key, '\\', m.key_size) == nullptr;
    p = scan::skip_space(key_end, end);  // at the colon
    m.value = scan::skip_space(p + 1, end);
    stack.push_back(m);
    p = context.document != nullptr ? context.document->value_end(m.value)
                                    : scan::value_end(m.value, end);
    p = scan::skip_space(p, end);
    if (*p == ',') p = scan::skip_space(p + 1, end);
  }
  const char* after = p + 1;
  // By key, equal keys in input order; of each run of equal keys the last is written.
  const auto first = stack.begin() + static_cast<std::ptrdiff_t>(base);
  std::sort(first, stack.end(), [](const MemberAt& a, const MemberAt& b) {
    const int c = compare_keys(a, b);
    return c != 0 ? c < 0 : a.key < b.key;
  });
  out += '{';
  bool written = false;
  for (size_t i = base; i < stack.size(); ++i) {
    if (i + 1 < stack.size() && compare_keys(stack[i], stack[i + 1]) == 0) continue;
    if (written) out += ',';
    written = true;
    const MemberAt m = stack[i];
    write_body(out, m.key, m.key + m.key_size, context);
    out += ':';
    layout(out, m.value, end, context);
    context.maybe_flush(out);
  }
  out += '}';
  stack.resize(base);
  return after;
}

const char* layout(std::string& out, const char* p, const char* end, const WriteContext& context) {
  if ((*p == '[' || *p == '{') && context.document != nullptr) {
    // Most long containers of a request are copied whole: the parser found
    // them already in the writer's layout.
    if (const char* last = context.document->canonical_end(p)) {
#if defined(ORVEX_CHECKS)
      // Where checks run, the parser's finding is proved again: laid out
      // piece by piece (without the document), the text comes out unchanged.
      std::string piecewise;
      layout(piecewise, p, last, WriteContext{});
      ORVEX_DCHECK(piecewise == std::string_view(p, static_cast<size_t>(last - p)));
#endif
      copy_canonical(out, p, last, context);
      return last;
    }
  }
  switch (*p) {
    case '"': {
      const char* after = scan::string_end(p, end);
      write_body(out, p + 1, after - 1, context);
      return after;
    }
    case 't':
      out += "true";
      return p + 4;
    case 'f':
      out += "false";
      return p + 5;
    case 'n':
      out += "null";
      return p + 4;
    case '[': {
      out += '[';
      p = scan::skip_space(p + 1, end);
      bool written = false;
      while (*p != ']') {
        if (written) out += ',';
        written = true;
        p = scan::skip_space(layout(out, p, end, context), end);
        context.maybe_flush(out);
        if (*p == ',') p = scan::skip_space(p + 1, end);
      }
      out += ']';
      return p + 1;
    }
    case '{':
      return layout_object(out, p, end, context);
    default: {
      const char* after = scan::number_end(p, end);
      Value number;
      number_from_text(std::string_view(p, static_cast<size_t>(after - p)), number);
      write_value(out, number, context);
      return after;
    }
  }
}

}  // namespace

void write_raw(std::string& out, std::string_view text, const WriteContext& context) {
  layout(out, text.data(), text.data() + text.size(), context);
}

}  // namespace detail

void reserve_raw_layout(const Document& document) {
  detail::member_stack().reserve(document.write_room());
}

}  // namespace orvex::json
