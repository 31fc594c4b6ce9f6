/*
 * Reads values in place in a checked text. Document finds where a value ends: it looks up a
 * remembered large container through a bit per byte and a rank table, and otherwise scans. Raw
 * works out kind, strings, numbers and size bounds from the value's own text. A string without
 * backslashes comes back as a view of the request; an escaped one is decoded into the caller's
 * scratch or the document's deque. Numbers are converted only on request, with a digit loop for
 * short integers.
 */
#include "json/raw.h"

#include <algorithm>
#include <bit>

#include "json/number_text.h"
#include "json/parser.h"

namespace orvex::json {

Raw Document::raw(std::string_view view) const {
  // Raw readers index text_.front() without checks, so a Raw is only made over a non-empty part of
  // a checked text.
  ORVEX_DCHECK(checked_);
  ORVEX_DCHECK(!view.empty() && view.data() >= text_.data() &&
               view.data() + view.size() <= text_.data() + text_.size());
  return Raw(this, view);
}

const Document::Span* Document::remembered_at(const char* p) const {
  const size_t at = static_cast<size_t>(p - text_.data());
  // Example: at = 130 is word 2, bit 2. If bits 0 and 1 of that word are also set and ranks_[2] =
  // 5, the entry is remembered_[5 + 2].
  const uint64_t word = starts_[at / 64];
  const uint64_t bit = uint64_t{1} << (at % 64);
  // A clear bit means no remembered container starts here: the value is not a container, or it is
  // a short one.
  if ((word & bit) == 0) return nullptr;
  const Span& span = remembered_[ranks_[at / 64] + std::popcount(word & (bit - 1))];
  ORVEX_DCHECK(span.first == p);
  return &span;
}

const char* Document::value_end(const char* p) const {
  const char* end = text_.data() + text_.size();
  if (*p == '"') return scan::string_end(p, end);  // only containers are remembered
  if (*p == '[' || *p == '{') {
    // A container with no entry is short, and falls through to the scan.
    if (const Span* span = remembered_at(p)) return span->last;
  }
  return scan::value_end(p, end);
}

const char* Document::canonical_end(const char* p) const {
  const Span* span = remembered_at(p);
  // Both a container with no entry and one whose text differs from the writer's layout give
  // nullptr.
  return span != nullptr && span->canonical ? span->last : nullptr;
}

Raw::Kind Raw::kind() const {
  ORVEX_DCHECK(present());
  // The first byte is enough because the text was checked: any byte other than these starts a
  // number, with '-' or a digit.
  switch (text_.front()) {
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Bool;
    case '"':
      return Kind::String;
    case '[':
      return Kind::Array;
    case '{':
      return Kind::Object;
    default:
      return Kind::Number;
  }
}

namespace {

// True when `text` is an integer of at most 18 digits other than "-0", which
// always fits 64 bits; its value goes to `out` when given. The common case of
// is_integer() and fits_i64(), without converting through a Value.
bool short_integer(std::string_view text, int64_t* out) {
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view digits = text.substr(negative ? 1 : 0);
  // At most 18 digits is below 10^18, under INT64_MAX (about 9.22e18), so value * 10 cannot
  // overflow. "-0" is excluded because the parser reads it as a double. A '.' or an exponent fails
  // in the loop.
  if (digits.empty() || digits.size() > 18 || (negative && digits == "0")) return false;
  int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (out != nullptr) *out = negative ? -value : value;
  return true;
}

}  // namespace

bool Raw::is_integer() const {
  // As the parser reads numbers: "-0" and integers beyond 64 bits are doubles.
  if (!is_number()) return false;
  if (short_integer(text_, nullptr)) return true;
  // A longer integer is decided by its converted kind: "18446744073709551615" is UInt, while
  // "18446744073709551616" becomes a double and fails.
  return text_.find_first_of(".eE") == std::string_view::npos && number_value().is_integer();
}

void decode_string_body(std::string_view body, std::string& out) {
  const char* p = body.data();
  const char* end = p + body.size();
  while (p < end) {
    // Bytes up to the next backslash are copied in one append. Each escape then decodes into up to
    // 4 bytes, and the loop needs decode_escape to move p past it.
    const char* run = p;
    while (p < end && *p != '\\') ++p;
    out.append(run, static_cast<size_t>(p - run));
    if (p >= end) break;
    char decoded[4];
    out.append(decoded, scan::decode_escape(p, decoded));
  }
}

std::string_view Raw::string(std::string& scratch) const {
  ORVEX_DCHECK(is_string());
  const std::string_view body = text_.substr(1, text_.size() - 2);
  if (body.find('\\') == std::string_view::npos) return body;
  // Cleared first because decode_string_body appends.
  scratch.clear();
  decode_string_body(body, scratch);
  return scratch;
}

std::string_view Raw::string_kept() const {
  ORVEX_DCHECK(is_string());
  const std::string_view body = text_.substr(1, text_.size() - 2);
  if (body.find('\\') == std::string_view::npos) return body;
  // Each call with escapes adds a new string. Growing a deque at its end leaves earlier elements
  // in place, so views handed out earlier stay valid.
  std::string& kept = doc_->decoded_.emplace_back();
  decode_string_body(body, kept);
  return kept;
}

std::string_view Raw::string_or_empty(std::string& scratch) const {
  return is_string() ? string(scratch) : std::string_view();
}

Value Raw::number_value() const {
  ORVEX_DCHECK(is_number());
  Value out;
  // A checked text has no out-of-range number, so conversion succeeds. The cast keeps in_range
  // used when the check is compiled out.
  const bool in_range = number_from_text(text_, out);
  ORVEX_DCHECK(in_range);
  (void)in_range;
  return out;
}

double Raw::number() const {
  return is_number() ? number_value().number() : 0.0;
}

bool Raw::fits_i64(int64_t* out) const {
  if (is_number() && short_integer(text_, out)) return true;
  return is_integer() && number_value().fits_i64(out);
}

std::pair<std::string_view, const char*> Raw::key_at(const char* p, const char* end,
                                                     std::string& scratch) {
  // Most keys hold no escape: the first quote or backslash ends them.
  const char* run = scan::end_of_run(p + 1, end);
  if (run < end && *run == '"')
    return {std::string_view(p + 1, static_cast<size_t>(run - p - 1)), run + 1};
  const char* after = scan::string_end(p, end);
  const std::string_view body(p + 1, static_cast<size_t>(after - p - 2));
  scratch.clear();
  decode_string_body(body, scratch);
  return {scratch, after};
}

Raw Raw::member(std::string_view key) const {
  Raw found;
  for_each_member([&](std::string_view k, Raw value) {
    // Assigning on every match leaves the last duplicate, as the parser's later-wins rule does.
    if (k == key) found = value;
  });
  return found;
}

bool Raw::empty_container() const {
  if (!is_array() && !is_object()) return false;
  const char* end = text_.data() + text_.size();
  const char c = *scan::skip_space(text_.data() + 1, end);
  return c == ']' || c == '}';
}

size_t Raw::length_bound() const {
  if (!is_array() && !is_object()) return 0;
  // A remembered container's length is exact.
  if (const Document::Span* span = doc_->remembered_at(text_.data())) return span->length;
  // A small container: every comma could part two of its elements.
  return static_cast<size_t>(std::count(text_.begin(), text_.end(), ',')) + 1;
}

size_t Raw::string_values_bound() const {
  if (!present()) return 0;
  if (const Document::Span* span = doc_->remembered_at(text_.data())) return span->string_values;
  // A small value: every quote pair could open a string value.
  return static_cast<size_t>(std::count(text_.begin(), text_.end(), '"')) / 2;
}

Value Raw::to_value() const {
  if (!present()) return Value();
  // Reparses only the value's own text. That text was checked, so failure is unexpected and yields
  // null.
  Result<Value> v = parse(text_);
  ORVEX_DCHECK(v.ok());
  return v.ok() ? std::move(v).value() : Value();
}

Object passed_members(const Raw& object) {
  std::vector<Member> members;
  object.for_each_member([&](std::string_view key, const Raw& value) {
    // Values stay raw and the members keep input order, duplicates included.
    members.emplace_back(Key(key), value.passed());
  });
  return Object::from_members(std::move(members));
}

Value Raw::passed() const {
  if (!present()) return Value();
  return Value::raw_view(text_);
}

}  // namespace orvex::json
