/*
 * Checks the multipart reader and writer through their public functions. Tables cover the boundary
 * taken from a Content-Type header, bodies that parse and bodies that are refused with a given
 * text. A last test writes parts out, parses them again and compares the two lists. The parsed
 * parts are views, so each test keeps its body alive while it looks at them.
 */
#include "core/http/multipart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvessa::http {
namespace {

TEST(MultipartBoundaryTest, Table) {
  struct Case {
    std::string content_type;
    std::string boundary;  // expected when `error` is empty
    std::string error;
  };
  // Quotes let a boundary hold spaces and ";". An unclosed quote spoils the whole header, so it is
  // reported as not multipart, while an empty quoted boundary counts as missing. The last case is
  // one character over the limit of 70.
  const std::vector<Case> cases = {
      {"multipart/form-data; boundary=abc", "abc", ""},
      {"Multipart/Form-Data; BOUNDARY=\"a b;c\"", "a b;c", ""},
      {"multipart/form-data;boundary=------------------------d74496d66958873e",
       "------------------------d74496d66958873e", ""},
      {"application/json", "", std::string(kNotMultipartText)},
      {"", "", std::string(kNotMultipartText)},
      {"multipart/mixed; boundary=x", "", std::string(kNotMultipartText)},
      {"multipart/form-data", "", std::string(kNoBoundaryText)},
      {"multipart/form-data; boundary=\"\"", "", std::string(kNoBoundaryText)},
      {"multipart/form-data; boundary=\"open", "", std::string(kNotMultipartText)},
      {"multipart/form-data; boundary=" + std::string(71, 'x'), "",
       "multipart: boundary is longer than 70 characters"},
  };
  for (const auto& c : cases) {
    std::string got;
    EXPECT_EQ(MultipartBoundary(c.content_type, got), c.error) << c.content_type;
    // On an error the boundary is not compared.
    if (c.error.empty()) {
      EXPECT_EQ(got, c.boundary) << c.content_type;
    }
  }
}

// Owns its data as a string, where MultipartPart has only a view, so expected bytes can be written
// straight into the table.
struct Want {
  std::string name;
  std::optional<std::string> filename;
  std::string content_type;
  std::string data;
};

TEST(ParseMultipartTest, WellFormedBodies) {
  struct Case {
    std::string label;
    std::string body;
    std::vector<Want> parts;
  };
  // The length is given because the data contains a NUL: built from the literal alone, the string
  // would end there after 8 of its 14 bytes.
  const std::string png("\x89PNG\r\n\x1a\n\0\r\n--X", 14);  // looks like a delimiter, is not
  // The bodies use boundary "B". "--Bz" and "--B-y" stay in the data since neither a line end,
  // padding nor "--" follows the boundary. In the Windows path the backslashes precede "d" and
  // "x", which need no escape, so they are kept, while \" in the name becomes a plain quote.
  const std::vector<Case> cases = {
      {"file and field, with preamble and epilogue",
       "preamble\r\n--B\r\n"
       "Content-Disposition: form-data; name=\"image\"; filename=\"a.png\"\r\n"
       "Content-Type: image/png\r\n\r\n" +
           png +
           "\r\n--B\r\n"
           "content-disposition: form-data; name=title\r\n\r\n"
           "hello\r\n--B--\r\nepilogue",
       {{"image", "a.png", "image/png", png}, {"title", std::nullopt, "", "hello"}}},
      {"data holding the boundary followed by other text",
       "--B\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx\r\n--Bz\r\n--B-y\r\n--B--",
       {{"f", std::nullopt, "", "x\r\n--Bz\r\n--B-y"}}},
      {"padding after a delimiter, folded header, quoted escapes",
       "--B \t\r\nContent-Disposition: form-data;\r\n  name=\"a\\\"b\"; "
       "filename=\"C:\\dir\\x.jpg\"\r\n"
       "Content-Type:   image/jpeg  \r\n\r\n\r\n--B--",
       {{"a\"b", "C:\\dir\\x.jpg", "image/jpeg", ""}}},
      {"extended file name stands for the plain one",
       "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"; "
       "filename*=UTF-8''%C3%A9t%C3%A9.png\r\n\r\nz\r\n--B--",
       {{"f", "\xC3\xA9t\xC3\xA9.png", "", "z"}}},
      {"a part with neither headers nor bytes", "--B\r\n\r\n--B--", {{"", std::nullopt, "", ""}}},
      {"no parts at all", "--B--", {}},
      {"a disposition that does not parse names nothing",
       "--B\r\nContent-Disposition: form-data; name=\"open\r\n\r\nv\r\n--B--",
       {{"", std::nullopt, "", "v"}}},
  };
  for (const auto& c : cases) {
    std::vector<MultipartPart> parts;
    ASSERT_EQ(ParseMultipart(c.body, "B", parts), "") << c.label;
    // An ASSERT and not an EXPECT, because the loop below indexes both lists by the same number.
    ASSERT_EQ(parts.size(), c.parts.size()) << c.label;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i].name, c.parts[i].name) << c.label;
      EXPECT_EQ(parts[i].filename, c.parts[i].filename) << c.label;
      EXPECT_EQ(parts[i].content_type, c.parts[i].content_type) << c.label;
      EXPECT_EQ(std::string(parts[i].data), c.parts[i].data) << c.label;
    }
  }
}

TEST(ParseMultipartTest, MalformedBodiesAreRefused) {
  struct Case {
    std::string body;
    std::string error;
  };
  std::string many;
  // The "<=" makes one part more than the limit. Each is just a delimiter and an empty line, and
  // that empty line also serves as the line end before the next delimiter.
  for (std::size_t i = 0; i <= kMaxMultipartParts; ++i) many += "--B\r\n\r\n";
  many += "--B--";
  // "--Bx" is not a delimiter at all, whereas "--B junk" is taken for one because of the space and
  // then fails as a line. A body that stops right after "--B" has no closing delimiter, since
  // nothing follows the boundary to confirm it.
  const std::vector<Case> cases = {
      {"", "multipart: no delimiter in the body"},
      {"just text", "multipart: no delimiter in the body"},
      {"--Bx\r\n", "multipart: no delimiter in the body"},
      {"--B\r\nContent-Disposition: form-data; name=a\r\n\r\nno end",
       "multipart: unexpected end of body (no closing delimiter)"},
      {"--B\r\nContent-Disposition: form-data; name=a",
       "multipart: unexpected end of part headers"},
      {"--B\r\nno colon here\r\n\r\nx\r\n--B--", "multipart: malformed MIME header line"},
      {"--B\r\n folded first\r\n\r\nx\r\n--B--", "multipart: malformed MIME header line"},
      {"--B junk\r\n\r\nx\r\n--B--", "multipart: malformed delimiter line"},
      {"--B\r\n\r\nx\r\n--B", "multipart: unexpected end of body (no closing delimiter)"},
      {many, "multipart: too many parts"},
  };
  for (const auto& c : cases) {
    std::vector<MultipartPart> parts;
    // Only the first 60 characters are printed, as the body with too many parts runs to about
    // 7000.
    EXPECT_EQ(ParseMultipart(c.body, "B", parts), c.error) << c.body.substr(0, 60);
  }
}

TEST(ParseMultipartTest, WrittenPartsReadBackUnchanged) {
  // Every byte is the one a delimiter starts with, and the last of them stands directly before the
  // real delimiter, which must still be found at the right place.
  const std::string bytes(300000, '\r');
  // An empty file name and an absent one are different values here, and both have to survive the
  // round trip. The note's CRLF must stay data, as no boundary follows it.
  std::vector<MultipartPart> parts = {
      {"image", std::string("we\"ird\\name.png"), "image/png", bytes},
      {"empty", std::string(""), "", ""},
      {"note", std::nullopt, "text/plain", "a\r\nb"},
  };
  std::string body = WriteMultipart(parts, "zz");
  std::vector<MultipartPart> back;
  ASSERT_EQ(ParseMultipart(body, "zz", back), "");
  // The views lie in different buffers, but string_view compares by content, so equality means the
  // same bytes.
  EXPECT_EQ(back, parts);
  // Only a named part with a file name that is not empty is a file.
  EXPECT_EQ(FindFilePart(back, "image"), &back[0]);
  // This part does have a file name, but an empty one; the note below has none.
  EXPECT_EQ(FindFilePart(back, "empty"), nullptr);
  EXPECT_EQ(FindFilePart(back, "note"), nullptr);
}

}  // namespace
}  // namespace norvessa::http
