#pragma once

// A reader of multipart/form-data bodies (RFC 7578 over RFC 2046) held whole in memory:
// the parts are views into the body, so an uploaded file is never copied and never goes
// to a temporary file. Standard library alone, so the libFuzzer build (clang, without
// libstdc++'s <expected>) compiles it as it is; errors are texts, empty on success.
//
//   std::string boundary;
//   if (auto e = MultipartBoundary(req.Header("Content-Type"), boundary); !e.empty()) ...
//   std::vector<MultipartPart> parts;
//   if (auto e = ParseMultipart(req.body, boundary, parts); !e.empty()) ...

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvessa::http {

struct MultipartPart {
  std::string name;                     // the disposition's `name`
  std::optional<std::string> filename;  // the disposition's `filename`, when it has one
  std::string content_type;             // the part's own Content-Type, trimmed; may be empty
  std::string_view data;                // the part's bytes, inside the parsed body

  bool operator==(const MultipartPart&) const = default;
};

// A body of more parts is refused, so a small body cannot make a huge list.
inline constexpr std::size_t kMaxMultipartParts = 1000;

inline constexpr std::string_view kNotMultipartText =
    "request Content-Type isn't multipart/form-data";
inline constexpr std::string_view kNoBoundaryText = "no multipart boundary param in Content-Type";

// The boundary named by a request's Content-Type header ("multipart/form-data;
// boundary=..."; the type's case does not matter, the boundary may be quoted).
std::string MultipartBoundary(std::string_view content_type, std::string& boundary);

// Every part of `body`, in order. The preamble before the first delimiter and the epilogue
// after the closing one are ignored; lines end with CRLF.
std::string ParseMultipart(std::string_view body, std::string_view boundary,
                           std::vector<MultipartPart>& parts);

// The first part named `name` that carries a file name that is not empty, or null.
const MultipartPart* FindFilePart(const std::vector<MultipartPart>& parts, std::string_view name);

// Writes parts back as a body (the fuzz target checks that they read back unchanged).
// `boundary` must occur in no part's data or header values.
std::string WriteMultipart(const std::vector<MultipartPart>& parts, std::string_view boundary);

}  // namespace norvessa::http
