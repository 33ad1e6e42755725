/*
 * Checks the lookup against the files actually built in. The script's name is read out of the
 * start page instead of being written here, so the tests hold when that name changes.
 */
#include "ui/assets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvessa::ui {
namespace {

// The module script that the start page loads, as its src attribute names it.
std::string ModuleScriptOf(std::string_view page) {
  // The tag is left open at the end, so further attributes may stand between type and src.
  const std::string_view tag = "<script type=\"module\"";
  auto at = page.find(tag);
  if (at == std::string_view::npos) return "";
  auto src = page.find("src=\"", at);
  if (src == std::string_view::npos) return "";
  // Skips the five characters of src=" to reach the first character of the address.
  src += 5;
  auto end = page.find('"', src);
  if (end == std::string_view::npos) return "";
  return std::string(page.substr(src, end - src));
}

TEST(FindAsset, FilesAnswerThemselvesAndOtherPathsTheStartPage) {
  const auto index = FindAsset("index.html");
  ASSERT_TRUE(index);
  const std::string script_path = ModuleScriptOf(*index);
  ASSERT_TRUE(script_path.starts_with("/assets/")) << script_path;

  // Scripts are addressed from the root, so a deep route's page still finds them.
  const auto script = FindAsset(script_path);
  ASSERT_TRUE(script);
  // Guards against the fallback: a script that was not found would also answer, but with the start
  // page.
  EXPECT_NE(script, index);
  EXPECT_NE(script->find("GetCurrentAppVersion"), std::string_view::npos);
  // The page names the script with a leading slash and the files are stored without one; both
  // forms must give the same bytes.
  EXPECT_EQ(FindAsset(script_path.substr(1)), script);

  // None of these is a file's exact name, "../index.html" included, as no dots are resolved.
  for (std::string path : {"", "/", "auth/login", "manager/dashboard", "missing.js",
                           "../index.html"}) {
    EXPECT_EQ(FindAsset(path), index) << path;
  }
}

TEST(ServeAsset, NamesTheFileServedSoItsTypeIsThatFiles) {
  const auto index = ServeAsset("index.html");
  ASSERT_TRUE(index);
  const std::string script_path = ModuleScriptOf(index->bytes);
  struct Case {
    std::string asked;
    std::string served;
  };
  const std::vector<Case> cases = {
      {"", "index.html"},
      {"/", "index.html"},
      {"manager/patients", "index.html"},
      {"/auth/login", "index.html"},
      {"assets/missing.js", "index.html"},
      {script_path, script_path.substr(1)},
      {script_path.substr(1), script_path.substr(1)},
  };
  for (const auto& c : cases) {
    const auto asset = ServeAsset(c.asked);
    ASSERT_TRUE(asset) << c.asked;
    EXPECT_EQ(asset->path, c.served) << c.asked;
    // Ties the two functions together: the same path must give the same bytes through either.
    EXPECT_EQ(asset->bytes, FindAsset(c.asked)) << c.asked;
  }
}

}  // namespace
}  // namespace norvessa::ui
