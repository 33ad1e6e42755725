/*
 * Compares whole output strings, so the surrounding quotes, the untouched characters and the
 * lowercase hex digits are checked along with the escapes.
 */
#include "core/base/json_escape.h"

#include <gtest/gtest.h>

namespace norvessa {
namespace {

TEST(AppendJsonStringTest, Escapes) {
  std::string out;
  AppendJsonString(out, "q\" b\\ n\n t\t c\x01 \xff \u2028 \u00e9");
  EXPECT_EQ(out, "\"q\\\" b\\\\ n\\n t\\t c\\u0001 \\ufffd \\u2028 \u00e9\"");
}

TEST(AppendJsonStringTest, MarkupCharactersAsUnicodeEscapes) {
  std::string out;
  AppendJsonString(out, "<b>a&b</b>");
  EXPECT_EQ(out, R"("\u003cb\u003ea\u0026b\u003c/b\u003e")");
}

}  // namespace
}  // namespace norvessa
