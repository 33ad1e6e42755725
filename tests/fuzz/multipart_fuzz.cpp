// libFuzzer target for the multipart reader. An input is a request's Content-Type value,
// a line feed, then the body. Any input must be refused or read without a crash or an
// out-of-bounds read; every part read must lie inside the body, and the parts written
// back under a fresh boundary must read back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/multipart.h"

using norvessa::http::MultipartBoundary;
using norvessa::http::MultipartPart;
using norvessa::http::ParseMultipart;
using norvessa::http::WriteMultipart;

namespace {

bool Occurs(const std::vector<MultipartPart>& parts, std::string_view b) {
  for (const auto& p : parts) {
    if (p.data.find(b) != std::string_view::npos || p.name.find(b) != std::string::npos ||
        p.content_type.find(b) != std::string::npos ||
        (p.filename && p.filename->find(b) != std::string::npos)) {
      return true;
    }
  }
  return false;
}

// Header values with a line break cannot be written back on one line.
bool Writable(const std::vector<MultipartPart>& parts) {
  auto plain = [](std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; };
  for (const auto& p : parts) {
    if (!plain(p.name) || !plain(p.content_type) || (p.filename && !plain(*p.filename)))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nl = input.find('\n');
  std::string_view content_type = input.substr(0, nl);
  std::string_view body = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

  std::string boundary;
  if (!MultipartBoundary(content_type, boundary).empty()) {
    // The reader still has to survive a body read under some boundary.
    boundary = "B";
  }
  std::vector<MultipartPart> parts;
  if (!ParseMultipart(body, boundary, parts).empty()) return 0;
  for (const auto& p : parts) {
    if (p.data.data() < body.data() || p.data.data() + p.data.size() > body.data() + body.size()) {
      std::abort();
    }
  }
  if (!Writable(parts)) return 0;
  std::string fresh = "fz";
  while (Occurs(parts, fresh)) fresh += 'q';
  std::string written = WriteMultipart(parts, fresh);
  std::vector<MultipartPart> again;
  if (!ParseMultipart(written, fresh, again).empty() || again != parts) std::abort();
  return 0;
}
