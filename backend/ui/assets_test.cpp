#include "ui/assets.h"

#include <gtest/gtest.h>

#include <string>

namespace norvessa::ui {
namespace {

TEST(FindAsset, FilesAnswerThemselvesAndOtherPathsTheStartPage) {
  const auto index = FindAsset("index.html");
  ASSERT_TRUE(index);
  EXPECT_NE(index->find("<script type=\"module\""), std::string_view::npos);

  const auto script = FindAsset("app.js");
  ASSERT_TRUE(script);
  EXPECT_NE(script->find("GetVersion"), std::string_view::npos);
  EXPECT_EQ(FindAsset("/app.js"), script);

  for (std::string path : {"", "/", "patients/42", "missing.js", "../index.html"}) {
    EXPECT_EQ(FindAsset(path), index) << path;
  }
}

}  // namespace
}  // namespace norvessa::ui
