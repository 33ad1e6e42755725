/*
 * Checks both directions of the base64 code against known pairs, then the texts that decoding must
 * refuse and the line breaks it must skip. Each refusal case is paired with the padding mode that
 * makes it wrong.
 */
#include "core/security/base64.h"

#include <gtest/gtest.h>

namespace norvessa::security {
namespace {

TEST(Base64Test, EncodesRfc4648Vectors) {
  struct Case {
    const char* in;
    const char* padded;
    const char* raw;
  } cases[] = {{"", "", ""},
               {"f", "Zg==", "Zg"},
               {"fo", "Zm8=", "Zm8"},
               {"foo", "Zm9v", "Zm9v"},
               {"foob", "Zm9vYg==", "Zm9vYg"},
               {"fooba", "Zm9vYmE=", "Zm9vYmE"},
               {"foobar", "Zm9vYmFy", "Zm9vYmFy"}};
  // Lengths 0 to 6 reach each remainder modulo three at least twice. A refused text makes value()
  // throw, which fails the test.
  for (auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.in, Padding::kPadded), c.padded);
    EXPECT_EQ(Base64Encode(c.in, Padding::kUnpadded), c.raw);
    EXPECT_EQ(Base64Decode(c.padded, Padding::kPadded).value(), c.in);
    EXPECT_EQ(Base64Decode(c.raw, Padding::kUnpadded).value(), c.in);
  }
}

TEST(Base64Test, RefusesMalformedText) {
  struct Case {
    const char* text;
    Padding padding;
  } cases[] = {
      {"Zg==", Padding::kUnpadded},    // padding where none is allowed
      {"Zg", Padding::kPadded},        // missing padding
      {"Zg=", Padding::kPadded},       // short padding
      {"Z", Padding::kUnpadded},       // one character cannot hold a byte
      {"Zm9v!", Padding::kUnpadded},   // outside the alphabet
      {"Zm-_", Padding::kUnpadded},    // URL alphabet
      {"Zg==Zg==", Padding::kPadded},  // data after padding
  };
  // "Zg" and "Zg==" are each valid in the other mode, so these two cases show that the modes do
  // not overlap.
  for (auto& c : cases) EXPECT_FALSE(Base64Decode(c.text, c.padding)) << c.text;
}

TEST(Base64Test, SkipsLineBreaks) {
  // The break must not count as a digit, or the length check would be off.
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy", Padding::kUnpadded).value(), "foobar");
}

}  // namespace
}  // namespace norvessa::security
