/*
 * Table-driven checks of query lookup: each row pairs a raw query with the text or number
 * expected, and the query is printed when a row fails.
 */
#include "core/http/query.h"

#include <gtest/gtest.h>

namespace norvessa::http {
namespace {

// The rows separate a key that is present without a value, which gives an empty string, from one
// that is missing, which gives nullopt. "pages=3" shows that a name must match whole, not by
// prefix.
TEST(QueryValueTest, FindsDecodesAndFallsBack) {
  struct Case {
    std::string_view query, key;
    std::optional<std::string> want;
  } cases[] = {
      {"search=ben&page=2", "page", "2"},
      {"search=ben+ali&page=2", "search", "ben ali"},
      {"search=%C3%A9lodie", "search", "\xC3\xA9lodie"},
      {"search=100%", "search", "100%"},
      {"search=%zz", "search", "%zz"},
      {"page=1&page=2", "page", "1"},
      {"search", "search", ""},
      {"&&search=x", "search", "x"},
      {"pages=3", "page", std::nullopt},
      {"", "page", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueryValue(c.query, c.key), c.want) << c.query;
  }
  EXPECT_EQ(QueryValueOr("page=3", "perPage", "20"), "20");
  // A key sent with an empty value counts as present, so the fallback "20" is not used.
  EXPECT_EQ(QueryValueOr("perPage=", "perPage", "20"), "");
}

TEST(QueryIntOrTest, ReadsBaseTenOrZero) {
  struct Case {
    std::string_view query;
    std::int64_t want;
  } cases[] = {
      {"page=3", 3},        {"page=%2B3", 3},  {"page=-2", -2},    {"page=", 0},
      {"page=x", 0},        {"page=3x", 0},    {"page=+", 0},      {"page=1.5", 0},
      {"page=99999999999999999999", 0},        {"page=9223372036854775807", INT64_MAX},
      {"other=5", 7},  // missing: the fallback "7"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueryIntOr(c.query, "page", "7"), c.want) << c.query;
  }
}

}  // namespace
}  // namespace norvessa::http
