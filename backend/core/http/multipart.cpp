/*
 * Reads multipart/form-data bodies held in memory and writes them back. MultipartBoundary takes
 * the boundary from the Content-Type header; ParseMultipart then goes from delimiter to delimiter,
 * reading each part's headers and storing its content as a view, so the body must outlive the
 * parts. ParseMediaType serves both the request's Content-Type and each part's
 * Content-Disposition. Errors travel as text, with an empty string for success, and after a
 * failure the list still holds the parts read before it.
 */
#include "core/http/multipart.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace norvessa::http {
namespace {

constexpr std::string_view kCrlf = "\r\n";

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Unlike IsSpace, this also strips CR and LF at both ends.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsSpace(s.front()) || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (IsSpace(s.back()) || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// ASCII only and independent of the locale; the bytes of UTF-8 sequences pass unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// The sizes are compared first because std::equal reads as many characters from `b` as `a` has.
bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// The characters a backslash may escape inside quotes. The "d" of C:\dir is not among them, so
// that backslash stays in the value.
bool IsTSpecial(char c) {
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// RFC 2231 extended value: charset'language'percent-encoded. Only the charsets whose bytes
// are the text itself.
std::optional<std::string> DecodeExtendedValue(std::string_view v) {
  auto first = v.find('\'');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = v.find('\'', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // The language between the two quotes is skipped and has no effect on the result.
  std::string charset = LowerCopy(v.substr(0, first));
  if (charset != "utf-8" && charset != "us-ascii") return std::nullopt;
  std::string out;
  for (std::size_t i = second + 1; i < v.size(); ++i) {
    if (v[i] != '%') {
      out += v[i];
      continue;
    }
    // Both hex digits must exist: a value ending in "%4" is refused as a whole, not cut short.
    if (i + 2 >= v.size()) return std::nullopt;
    int hi = HexValue(v[i + 1]);
    int lo = HexValue(v[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%C3" gives 12 * 16 + 3 = 195, the byte 0xC3. The index then skips the two digits and the
    // loop steps past the last one.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

struct MediaType {
  std::string value;                                        // lower case
  std::vector<std::pair<std::string, std::string>> params;  // names lower case, first wins

  // `name` must be given in lower case, as the stored names are. The pointer leads into `params`
  // and holds until that vector changes.
  const std::string* Param(std::string_view name) const {
    for (const auto& [k, v] : params) {
      if (k == name) return &v;
    }
    return nullptr;
  }
};

// "value; name=token; name="quoted"": the form of Content-Type and Content-Disposition.
// Inside quotes a backslash escapes only a special character (browsers leave the
// backslashes of Windows paths bare).
bool ParseMediaType(std::string_view s, MediaType& out) {
  // Without a ";" this is npos: substr then takes the whole text and the parameter loop does not
  // run.
  std::size_t semi = s.find(';');
  out.value = LowerCopy(Trim(s.substr(0, semi)));
  if (out.value.empty()) return false;
  std::size_t i = semi;
  // Kept apart until the end, so an extended value wins whether it comes before or after its plain
  // one.
  std::vector<std::pair<std::string, std::string>> extended;
  // At the top of each round `i` stands on a ";": the first one found above, later ones ensured by
  // the check after each value.
  while (i != std::string_view::npos && i < s.size()) {
    ++i;  // the ';'
    while (i < s.size() && IsSpace(s[i])) ++i;
    if (i >= s.size()) break;  // a trailing ';'
    std::size_t name_begin = i;
    while (i < s.size() && s[i] != '=' && s[i] != ';' && !IsSpace(s[i])) ++i;
    std::string name = LowerCopy(s.substr(name_begin, i - name_begin));
    while (i < s.size() && IsSpace(s[i])) ++i;
    // A parameter without "=" makes the whole value invalid. `out` may already be partly filled
    // then, so callers use it only when the result is true.
    if (name.empty() || i >= s.size() || s[i] != '=') return false;
    ++i;
    while (i < s.size() && IsSpace(s[i])) ++i;
    std::string value;
    if (i < s.size() && s[i] == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size() && IsTSpecial(s[i + 1])) {
          value += s[i + 1];
          i += 2;
          continue;
        }
        if (c == '"') {
          closed = true;
          ++i;
          break;
        }
        value += c;
        ++i;
      }
      if (!closed) return false;
    } else {
      std::size_t begin = i;
      while (i < s.size() && s[i] != ';' && !IsSpace(s[i])) ++i;
      value.assign(s.substr(begin, i - begin));
      // An unquoted value may not be empty, but a quoted one may. That is how boundary="" gets
      // through here and is reported by MultipartBoundary as a missing boundary.
      if (value.empty()) return false;
    }
    while (i < s.size() && IsSpace(s[i])) ++i;
    if (i < s.size() && s[i] != ';') return false;
    // "filename*" is stored under "filename". A value that cannot be decoded is dropped without an
    // error, which leaves the plain parameter in force; a name that is just "*" counts as an
    // ordinary one.
    if (name.size() > 1 && name.back() == '*') {
      if (auto decoded = DecodeExtendedValue(value)) {
        extended.emplace_back(name.substr(0, name.size() - 1), std::move(*decoded));
      }
      continue;
    }
    if (!out.Param(name)) out.params.emplace_back(std::move(name), std::move(value));
  }
  // An extended value stands for its plain one (RFC 6266 prefers it).
  for (auto& ext : extended) {
    auto it = std::find_if(out.params.begin(), out.params.end(),
                           [&ext](const auto& p) { return p.first == ext.first; });
    if (it != out.params.end()) {
      // If the same extended name occurs twice, the later one overwrites the earlier, unlike plain
      // parameters, where the first stays.
      it->second = std::move(ext.second);
    } else {
      out.params.push_back(std::move(ext));
    }
  }
  return true;
}

// Finds the places where a body is cut into parts. The searcher is built once and reused for each
// part, so the boundary is preprocessed a single time.
struct Delimiter {
  explicit Delimiter(std::string text)
      : text_(std::move(text)), searcher_(text_.begin(), text_.end()) {}

  // The next "\r\n--boundary" at or after `from` that is followed by padding, a line end
  // or "--" (anything else is data that happens to start like the boundary).
  std::size_t Find(std::string_view body, std::size_t from) const {
    while (from <= body.size()) {
      auto it =
          std::search(body.begin() + static_cast<std::ptrdiff_t>(from), body.end(), searcher_);
      if (it == body.end()) return std::string_view::npos;
      std::size_t at = static_cast<std::size_t>(it - body.begin());
      if (Qualifies(body, at + text_.size())) return at;
      // A match that does not qualify is data, so the search resumes one byte further on.
      from = at + 1;
    }
    return std::string_view::npos;
  }

  // `after` is the index just past the boundary. With boundary "B", "--Bz" and "--B-y" are data. A
  // space is enough here, so "--B junk" does count as a delimiter and is then refused by
  // AfterDelimiterLine.
  static bool Qualifies(std::string_view body, std::size_t after) {
    if (after >= body.size()) return false;  // a delimiter needs its line end or "--"
    char c = body[after];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return true;
    return c == '-' && after + 1 < body.size() && body[after + 1] == '-';
  }

  std::size_t size() const { return text_.size(); }

 private:
  // Must be declared before the searcher, which is built from iterators into this string. A copied
  // object's searcher would still point into the source's text, so construct it where it is used.
  std::string text_;
  std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher_;
};

// After "--boundary" at `pos`: true in `closing` for "--"; else the position after the
// padding and its CRLF, or npos when the line is malformed.
std::size_t AfterDelimiterLine(std::string_view body, std::size_t pos, bool& closing) {
  closing = false;
  if (body.substr(pos, 2) == "--") {
    closing = true;
    return pos + 2;
  }
  while (pos < body.size() && IsSpace(body[pos])) ++pos;
  // At the end of the body substr gives an empty view, which also fails this test.
  if (body.substr(pos, 2) != kCrlf) return std::string_view::npos;
  return pos + 2;
}

// The header block of one part from `pos` to its empty line; `pos` ends at the content.
std::string ReadPartHeaders(std::string_view body, std::size_t& pos, MultipartPart& part) {
  // Collected first and interpreted afterwards, because a folded line can still extend the header
  // before it.
  std::vector<std::pair<std::string, std::string>> headers;
  for (;;) {
    std::size_t eol = body.find(kCrlf, pos);
    if (eol == std::string_view::npos) return "multipart: unexpected end of part headers";
    std::string_view line = body.substr(pos, eol - pos);
    // Moved on before the line is looked at, so at the empty line `pos` already stands on the
    // first byte of content.
    pos = eol + 2;
    if (line.empty()) break;
    // A line that begins with a space or tab continues the previous header and is joined to it by
    // one space.
    if (IsSpace(line.front())) {
      if (headers.empty()) return "multipart: malformed MIME header line";
      headers.back().second += ' ';
      headers.back().second += Trim(line);
      continue;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
      return "multipart: malformed MIME header line";
    headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                         std::string(Trim(line.substr(colon + 1))));
  }
  bool have_disposition = false;
  bool have_type = false;
  for (const auto& [name, value] : headers) {
    if (!have_disposition && EqualFold(name, "Content-Disposition")) {
      // Set before parsing, so the first Content-Disposition counts even when it is unusable, and
      // a later one is not tried in its place.
      have_disposition = true;
      MediaType d;
      // A disposition that does not parse names nothing, as if absent.
      if (ParseMediaType(value, d) && d.value == "form-data") {
        if (const std::string* n = d.Param("name")) part.name = *n;
        // Without the parameter `filename` stays nullopt, which differs from an empty name that
        // was sent.
        if (const std::string* f = d.Param("filename")) part.filename = *f;
      }
    } else if (!have_type && EqualFold(name, "Content-Type")) {
      have_type = true;
      part.content_type = value;
    }
  }
  return {};
}

void AppendQuoted(std::string& out, std::string_view v) {
  out += '"';
  for (char c : v) {
    // These two escapes are ones ParseMediaType undoes, so a name such as we"ird\name reads back
    // unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace

// `boundary` is written only on success. A header that does not parse gets the same error as one
// of another type.
std::string MultipartBoundary(std::string_view content_type, std::string& boundary) {
  MediaType m;
  if (!ParseMediaType(content_type, m) || m.value != "multipart/form-data") {
    return std::string(kNotMultipartText);
  }
  const std::string* b = m.Param("boundary");
  if (b == nullptr || b->empty()) return std::string(kNoBoundaryText);
  if (b->size() > 70) return "multipart: boundary is longer than 70 characters";
  boundary = *b;
  return {};
}

std::string ParseMultipart(std::string_view body, std::string_view boundary,
                           std::vector<MultipartPart>& parts) {
  parts.clear();
  if (boundary.empty()) return std::string(kNoBoundaryText);
  // The line end before a boundary belongs to the delimiter, so it does not end up in the data of
  // the part it closes.
  const Delimiter delim("\r\n--" + std::string(boundary));
  const std::size_t dash_size = boundary.size() + 2;  // "--boundary"

  // The first delimiter may open the body, without the line end before it.
  std::size_t pos;
  // The test for "--" comes first for a reason: it proves the body has two bytes, and substr(2,
  // ...) would throw on a shorter one.
  if (body.substr(0, 2) == "--" && body.substr(2, boundary.size()) == boundary &&
      Delimiter::Qualifies(body, dash_size)) {
    pos = dash_size;
  } else {
    std::size_t at = delim.Find(body, 0);
    if (at == std::string_view::npos) return "multipart: no delimiter in the body";
    pos = at + delim.size();
  }
  for (;;) {
    bool closing = false;
    pos = AfterDelimiterLine(body, pos, closing);
    if (pos == std::string_view::npos) return "multipart: malformed delimiter line";
    if (closing) return {};
    // Checked after the closing delimiter, so exactly kMaxMultipartParts parts pass and one more
    // is refused before its headers are read.
    if (parts.size() == kMaxMultipartParts) return "multipart: too many parts";
    MultipartPart part;
    if (auto e = ReadPartHeaders(body, pos, part); !e.empty()) return e;
    // The empty line that ends the headers may also be the line end of the next
    // delimiter (a part with neither headers nor bytes), so the search starts on it.
    std::size_t end = delim.Find(body, pos - 2);
    if (end == std::string_view::npos) {
      return "multipart: unexpected end of body (no closing delimiter)";
    }
    // `end` can lie two bytes before `pos`. In "--B\r\n\r\n--B--" the headers end at 7, the search
    // starts at 5 and matches there, so the length is 0 and not a wrapped-around 5 - 7.
    part.data = body.substr(pos, end >= pos ? end - pos : 0);
    parts.push_back(std::move(part));
    // Just past the boundary again, the same position the first delimiter left, so the next round
    // handles padding, line end or "--" alike.
    pos = end + delim.size();
  }
}

// The result points into `parts` and holds only while that vector is unchanged. An empty file name
// is skipped because browsers send one for a file field left blank.
const MultipartPart* FindFilePart(const std::vector<MultipartPart>& parts, std::string_view name) {
  for (const auto& p : parts) {
    if (p.name == name && p.filename && !p.filename->empty()) return &p;
  }
  return nullptr;
}

std::string WriteMultipart(const std::vector<MultipartPart>& parts, std::string_view boundary) {
  std::string out;
  for (const auto& p : parts) {
    out.append("--").append(boundary).append(kCrlf);
    out.append("Content-Disposition: form-data; name=");
    AppendQuoted(out, p.name);
    if (p.filename) {
      out.append("; filename=");
      AppendQuoted(out, *p.filename);
    }
    out.append(kCrlf);
    if (!p.content_type.empty()) out.append("Content-Type: ").append(p.content_type).append(kCrlf);
    // The first CRLF is the empty line that ends the headers; the one after the data is the start
    // of the next delimiter, so the parser does not return it as content.
    out.append(kCrlf).append(p.data).append(kCrlf);
  }
  out.append("--").append(boundary).append("--").append(kCrlf);
  return out;
}

}  // namespace norvessa::http
