#include "platform/mimetypes/mimetypes.h"

#include <gtest/gtest.h>

namespace norvessa::platform {
namespace {

TEST(MimeTypesTest, BuiltInTypesAsWrittenThenInLowerCase) {
  EXPECT_EQ(TypeByExtension(".png"), "image/png");
  EXPECT_EQ(TypeByExtension(".PNG"), "image/png");
  EXPECT_EQ(TypeByExtension(".Jpg"), "image/jpeg");
  EXPECT_EQ(TypeByExtension(".pdf"), "application/pdf");
  EXPECT_EQ(TypeByExtension(".no-such-extension"), "");
  EXPECT_EQ(TypeByExtension(""), "");
  EXPECT_EQ(TypeByExtension("."), "");
}

}  // namespace
}  // namespace norvessa::platform
