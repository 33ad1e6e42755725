#include "platform/icon/icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/base/files.h"

namespace norvessa::platform {
namespace {
namespace fs = std::filesystem;

std::uint32_t BigEndian(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

TEST(Icon, EverySizeIsAPngOfThatSize) {
  for (int size : kIconSizes) {
    auto png = IconPng(size);
    ASSERT_TRUE(png) << size;
    ASSERT_GT(png->size(), 24u) << size;
    EXPECT_EQ(png->substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8)) << size;
    EXPECT_EQ(png->substr(12, 4), "IHDR") << size;
    EXPECT_EQ(BigEndian(*png, 16), static_cast<std::uint32_t>(size)) << size;
    EXPECT_EQ(BigEndian(*png, 20), static_cast<std::uint32_t>(size)) << size;
  }
  EXPECT_FALSE(IconPng(17));
  EXPECT_NE(IconSvg().find("<svg"), std::string_view::npos);
}

TEST(Icon, InstallsIntoTheHicolorTheme) {
  fs::path root = MakePrivateTempDir("nv-icon").value();
  ASSERT_TRUE(InstallIcon(root / "icons"));
  for (int size : kIconSizes) {
    auto file = root / "icons" / "hicolor" / (std::to_string(size) + "x" + std::to_string(size)) /
                "apps" / "norvessa.png";
    auto bytes = ReadFile(file);
    ASSERT_TRUE(bytes) << file;
    EXPECT_EQ(*bytes, *IconPng(size)) << file;
  }
  auto svg = ReadFile(root / "icons" / "hicolor" / "scalable" / "apps" / "norvessa.svg");
  ASSERT_TRUE(svg);
  EXPECT_EQ(*svg, IconSvg());
  ASSERT_TRUE(InstallIcon(root / "icons"));  // again: nothing to change, no failure
  fs::remove_all(root);
}

TEST(Icon, UserIconsRootFollowsXdgDataHome) {
  const char* old = std::getenv("XDG_DATA_HOME");
  std::string saved = old ? old : "";
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(UserIconsRoot(), fs::path("/srv/data/icons"));
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as XDG asks
  ::setenv("HOME", "/home/amina", 1);
  EXPECT_EQ(UserIconsRoot(), fs::path("/home/amina/.local/share/icons"));
  ::setenv("HOME", saved_home.c_str(), 1);
  if (old) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace norvessa::platform
