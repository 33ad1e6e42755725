/*
 * Checks that errors keep their kind and code while context is added, that ENOENT maps to
 * kNotFound, and that the propagation macros return early.
 */
#include "core/base/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace norvessa {
namespace {

TEST(ErrorTest, WrapKeepsKindAndCodeThroughSeveralLayers) {
  Error e = Wrap("outer", Wrap("failed to read row", NoRowsError()));
  EXPECT_EQ(e.message, "outer: failed to read row: sql: no rows in result set");
  EXPECT_TRUE(IsNoRows(e));

  Error busy = Wrap("failed to open SQLite database", MakeError("database is locked",
                                                                ErrorKind::kBusy, 5));
  EXPECT_EQ(busy.kind, ErrorKind::kBusy);
  EXPECT_EQ(busy.code, 5);
  EXPECT_FALSE(IsNoRows(busy));
}

TEST(ErrorTest, ErrnoErrorMapsMissingFiles) {
  Error e = ErrnoError("open x", ENOENT);
  EXPECT_TRUE(IsNotFound(e));
  EXPECT_EQ(e.code, ENOENT);
  EXPECT_EQ(e.message, "open x: No such file or directory");
}

Result<int> Half(int v) {
  if (v % 2 != 0) return Failf("odd value {}", v);
  return v / 2;
}

// Quarter(8) goes through 4 to 2. Quarter(6) gets 3 from the first Half, and the second refuses
// it, so the message names 3 and not 6.
Result<int> Quarter(int v) {
  NV_ASSIGN_OR_RETURN(int h, Half(v));
  NV_ASSIGN_OR_RETURN(int q, Half(h));
  return q;
}

TEST(ErrorTest, PropagationMacros) {
  EXPECT_EQ(Quarter(8).value(), 2);
  auto r = Quarter(6);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "odd value 3");
}

}  // namespace
}  // namespace norvessa
