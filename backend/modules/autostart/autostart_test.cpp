#include "modules/autostart/autostart.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/base/files.h"
#include "platform/icon/icon.h"

namespace norvessa::autostart {
namespace {
namespace fs = std::filesystem;

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakePrivateTempDir("nv-autostart").value();
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(AutostartTest, EnableDisableIsEnabled) {
  EXPECT_FALSE(IsEnabled().value());
  ASSERT_TRUE(Disable());  // absent entry: no error
  ASSERT_TRUE(Enable("/opt/norvessa/norvessa"));
  EXPECT_TRUE(IsEnabled().value());
  EXPECT_TRUE(fs::exists(dir_ / "autostart" / "norvessa.desktop"));
  ASSERT_TRUE(Disable());
  ASSERT_TRUE(Disable());
  EXPECT_FALSE(IsEnabled().value());
}

TEST_F(AutostartTest, TheEntryNamesTheIconItInstalls) {
  ASSERT_TRUE(Enable("/opt/norvessa/norvessa"));
  auto entry = ReadFile(dir_ / "autostart" / "norvessa.desktop");
  ASSERT_TRUE(entry);
  EXPECT_NE(entry->find("\nIcon=norvessa\n"), std::string::npos) << *entry;
  auto png = ReadFile(dir_ / "data" / "icons" / "hicolor" / "48x48" / "apps" / "norvessa.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(*png, *platform::IconPng(48));
  EXPECT_TRUE(fs::exists(dir_ / "data" / "icons" / "hicolor" / "scalable" / "apps" /
                         "norvessa.svg"));
}

TEST_F(AutostartTest, StaysEnabledAfterTheExecutableMoves) {
  ASSERT_TRUE(Enable(dir_ / "gone" / "norvessa"));
  EXPECT_TRUE(IsEnabled().value());
}

TEST(AutostartEntry, ExecIsQuotedAndEscaped) {
  struct Case {
    const char* path;
    const char* exec;
  };
  const Case cases[] = {
      {"/usr/bin/norvessa", R"(Exec="/usr/bin/norvessa")"},
      {"/home/a b/norvessa", R"(Exec="/home/a b/norvessa")"},
      {"/x/$HOME/`id`/n", R"(Exec="/x/\\$HOME/\\`id\\`/n")"},
      {"/x/100%/n", R"(Exec="/x/100%%/n")"},
      {"/x/q\"t\\b", R"(Exec="/x/q\\"t\\\\b")"},
  };
  for (const auto& c : cases) {
    auto entry = DesktopEntry(c.path);
    ASSERT_TRUE(entry) << c.path;
    EXPECT_NE(entry->find(std::string(c.exec) + "\n"), std::string::npos)
        << c.path << "\n" << *entry;
  }
  EXPECT_FALSE(DesktopEntry("/x/evil\nExec=rm"));
}

}  // namespace
}  // namespace norvessa::autostart
