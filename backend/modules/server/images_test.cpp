#include "modules/server/images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvessa::server {
namespace {

TEST(StoredImageNameTest, TheClientsExtensionStaysOnlyWhenItNamesAnAcceptedType) {
  struct Case {
    std::string filename, content_type, ext;
  };
  const std::vector<Case> cases = {
      {"photo.png", "image/png", ".png"},     {"scan.JPG", "image/jpeg", ".JPG"},
      {"doc.pdf", "application/pdf", ".pdf"}, {"logo.svg", "image/png", ".svg"},
      {"x.tiff", "image/tiff", ".tiff"},      {"page.html", "image/png", ".png"},
      {"a.b/c", "image/png", ".png"},         {"script.js", "image/gif", ".gif"},
      {"noext", "image/png", ".png"},         {"noext", "image/jpeg", ".jpg"},
      {"noext", "image/webp", ".webp"},       {"noext", "image/svg+xml", ".svg"},
      {"noext", "image/gif", ".gif"},         {"noext", "image/bmp", ".bin"},
      {"noext", "application/pdf", ".bin"},   {"trailing.", "image/png", ".png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoredImageName(c.filename, c.content_type, 1700000000123456789, "0a1b2c3d"),
              "1700000000123456789_0a1b2c3d" + c.ext)
        << c.filename << " " << c.content_type;
  }
  const std::string id = GenerateShortID();
  EXPECT_EQ(id.size(), 8u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(UploadTypesTest, ThirteenAcceptedAsWrittenOnly) {
  int accepted = 0;
  for (const char* t : {"image/jpeg", "image/png", "image/webp", "image/gif", "image/svg+xml",
                        "image/bmp", "image/tiff", "image/heic", "image/heif", "image/avif",
                        "image/x-icon", "image/vnd.microsoft.icon", "application/pdf"}) {
    accepted += IsAcceptedUploadType(t);
  }
  EXPECT_EQ(accepted, 13);
  for (const char* t : {"", "IMAGE/PNG", "image/png; charset=binary", "text/html", "image/*"}) {
    EXPECT_FALSE(IsAcceptedUploadType(t)) << t;
  }
}

TEST(ServedContentTypeTest, ByExtensionElseOctetStream) {
  EXPECT_EQ(ServedContentType("1_a.png"), "image/png");
  EXPECT_EQ(ServedContentType("1_a.PDF"), "application/pdf");
  EXPECT_EQ(ServedContentType("1_a"), "application/octet-stream");
  EXPECT_EQ(ServedContentType("1_a.zzqqxx"), "application/octet-stream");
}

TEST(IsImageDataTest, SignaturesOfTwelveBytesOrMore) {
  auto pad = [](std::string head) { return head + std::string(12, 'x'); };
  struct Case {
    std::string label, data;
    bool image;
  };
  const std::vector<Case> cases = {
      {"jpeg", pad("\xFF\xD8\xFF"), true},
      {"png", pad("\x89PNG"), true},
      {"gif", pad("GIF89a"), true},
      {"webp", pad("RIFF"), true},
      {"bmp", pad("BM"), true},
      {"tiff le", pad(std::string("II\x2A\x00", 4)), true},
      {"tiff be", pad(std::string("MM\x00\x2A", 4)), true},
      {"ico", pad(std::string("\x00\x00\x01\x00", 4)), true},
      {"svg with declaration", pad("<?xml version=\"1.0\"?>"), true},
      {"pdf", pad("%PDF-1.7"), true},
      {"exactly 12 bytes", "%PDF-1.4\n%ab", true},
      {"pdf of 11 bytes", "%PDF-1.4\n%a", false},
      {"svg starting at its root", pad("<svg xmlns=\"http://www.w3.org/2000/svg\">"), false},
      {"heic",
       pad(std::string("\x00\x00\x00\x18"
                       "ftypheic",
                       12)),
       false},
      {"avif",
       pad(std::string("\x00\x00\x00\x1c"
                       "ftypavif",
                       12)),
       false},
      {"html", pad("<!DOCTYPE html>"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsImageData(c.data), c.image) << c.label;
}

TEST(ByteTextTest, EncodesDecimalValuesWithoutSpaces) {
  EXPECT_EQ(EncodeByteText(""), "[]");
  EXPECT_EQ(EncodeByteText(std::string("\x00\x09\x0a\x63\x64\xff", 6)), "[0,9,10,99,100,255]");
  std::string all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<char>(v));
  EXPECT_EQ(DecodeByteText(EncodeByteText(all)), all);
}

TEST(ByteTextTest, DecodesArraysBase64AndNull) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"[]", ""},
      {" [ ] ", ""},
      {"null", ""},
      {"[0,255]", std::string("\x00\xff", 2)},
      {"\n[ 1 ,\t2 ]\r\n", "\x01\x02"},
      {"\"iVBORw==\"", "\x89PNG"},
      {"\"\"", ""},
  };
  for (const auto& c : cases) {
    auto got = DecodeByteText(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message;
    EXPECT_EQ(*got, c.bytes) << c.text;
  }
}

TEST(ByteTextTest, RefusesWhatIsNotAByteSequence) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"[256]", "value 256 is not a byte (an integer from 0 to 255)"},
      {"[-1]", "value -1 is not a byte (an integer from 0 to 255)"},
      {"[1.5]", "value 1.5 is not a byte (an integer from 0 to 255)"},
      {"[1e2]", "value 1e2 is not a byte (an integer from 0 to 255)"},
      {"[99999999999999999999]",
       "value 99999999999999999999 is not a byte (an integer from 0 to 255)"},
      {"[01]", "invalid character '1' at offset 2 after a byte value"},
      {"[1,]", "invalid character ']' at offset 3 looking for a byte value"},
      {"[1", "unexpected end of JSON input"},
      {"[1] x", "invalid character 'x' at offset 4 after the end of the value"},
      {"{}", "invalid character '{' at offset 0 looking for an array of bytes"},
      {"", "unexpected end of JSON input"},
      {"[\"1\"]", "invalid character '\"' at offset 1 looking for a byte value"},
      {"\"not base64!\"", "illegal base64 data"},
      {"\"iVBORw==\" 1", "invalid JSON string"},
  };
  for (const auto& c : cases) {
    auto got = DecodeByteText(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message, c.error) << c.text;
  }
}

}  // namespace
}  // namespace norvessa::server
