// End to end: the program as built updates itself through the real cloud service to a copy
// of itself whose embedded version is higher, restarts, and confirms. The release is
// packaged and signed by the release tool with this build's development key and published
// with the service's own command; the program is driven through its bridge as the page
// drives it. Runs in this process's own network namespace, and in a mount namespace with a
// private /tmp, so the machine-wide single-instance lock is this test's alone.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "core/base/files.h"
#include "core/base/json_record.h"
#include "modules/update/install.h"
#include "modules/update/package.h"
#include "platform/process/process.h"
#include "tests/sync/harness.h"
#include "tests/update/program_run.h"

namespace norvessa::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string RunProgram(const std::vector<std::string>& argv,
                       std::chrono::milliseconds limit = 120s) {
  auto ran = platform::RunWithLimit(argv[0], {argv.begin() + 1, argv.end()}, limit, 1 << 20);
  if (!ran) return "failed to start: " + ran.error().message;
  if (ran->exit_status != 0) return "failed: " + ran->err;
  return ran->out;
}

std::string Field(const std::string& text, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(key + ": ([^\n]*)"))) return "";
  return m[1];
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class UpdateEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    if (!PrivateTmpProblem().empty()) GTEST_SKIP() << PrivateTmpProblem();
    if (std::string(NV_UPDATE_DEV_KEY).empty()) {
      GTEST_SKIP() << "this build trusts no development update key";
    }
    work_ = fs::path(NV_E2E_WORK_DIR) / ("run-" + std::to_string(::getpid()));
    fs::remove_all(work_);
    fs::create_directories(work_ / "install");
    fs::create_directories(work_ / "home");
  }
  void TearDown() override {
    if (work_.empty()) return;
    StopProgramsUnder(work_ / "install");
    if (HasFailure()) {
      // What the programs said, for the failure's report.
      auto state = ReadFile(work_ / "home" / "data" / "norvessa" / update::kStateFileName);
      auto log = ReadFile(work_ / "home" / "data" / "norvessa" / "app.log");
      std::printf("state: %s\nerr: %s\nlog tail: %s\n", state ? state->c_str() : "(none)",
                  Err().c_str(),
                  log ? log->substr(log->size() > 4000 ? log->size() - 4000 : 0).c_str() : "");
    }
    std::error_code ec;
    fs::remove_all(work_, ec);
  }
  std::vector<std::string> Urls() const { return PrintedUrls(work_ / "out"); }
  std::string Err() const {
    auto t = ReadFile(work_ / "err");
    return t ? *t : "";
  }

  fs::path work_;
};

TEST_F(UpdateEndToEnd, TheProgramUpdatesItselfRestartsAndConfirms) {
  auto service = CloudService::Start();
  ASSERT_TRUE(service) << service.error().message;
  auto account = (*service)->CreateAccount();
  ASSERT_TRUE(account);

  // The program without its debug sections, as a release ships it, and the newer copy.
  const fs::path installed = work_ / "install" / "norvessa";
  const fs::path newer = work_ / "norvessa";
  ASSERT_TRUE(StripTo(NV_PROGRAM, installed));
  auto patched = WithVersion(installed, newer, "1.0.17", "1.0.18");
  ASSERT_TRUE(patched) << patched.error().message;
  ASSERT_EQ(RunProgram({newer.string(), "--version"}), "1.0.18\n");

  // Packaged and signed by the release tool, published by the service's own command.
  const fs::path package = work_ / "norvessa-1.0.18.zip";
  std::string made =
      RunProgram({NV_RELEASE_TOOL, "package", "--executable", newer.string(), "--key",
                  NV_UPDATE_DEV_KEY, "--out", package.string(), "--version", "1.0.18"});
  ASSERT_FALSE(Field(made, "signature").empty()) << made;
  auto pem = ReadFile(NV_UPDATE_DEV_KEY);
  ASSERT_TRUE(pem);
  auto public_key = update::PublicKeyOf(*pem);
  ASSERT_TRUE(public_key);
  auto published = (*service)->Command(
      {"release", "publish", "--package", package.string(), "--version", "1.0.18", "--platform",
       Field(made, "platform"), "--arch", Field(made, "arch"), "--signature",
       Field(made, "signature"), "--update-public-key", *public_key});
  ASSERT_TRUE(published) << published.error().message;

  const fs::path home = work_ / "home";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("NORVESSA_CLOUD_ENDPOINT",
           ("https://localhost:" + std::to_string((*service)->port())).c_str(), 1);
  ::setenv("NORVESSA_CLOUD_CA_FILE", (*service)->ca_file().c_str(), 1);
  ::setenv("NORVESSA_CLOUD_PUBLIC_KEY", (*service)->public_key().c_str(), 1);
  ASSERT_TRUE(StartInBrowserMode(installed, work_ / "out", work_ / "err"));
  ASSERT_TRUE(WaitFor([&] { return Urls().size() == 1; }, 120s)) << Err();
  const std::string first = Urls()[0];

  Json offered = BridgeCall(first, "CheckForUpdate", Json::array({account->id, account->api_key}));
  ASSERT_TRUE(offered.contains("result")) << offered.dump();
  ASSERT_EQ(offered["result"].value("version", ""), "1.0.18") << offered.dump();
  Json installing = BridgeCall(first, "DownloadAndInstall");
  // The answer may be cut off by the quit that follows; an error is never.
  ASSERT_FALSE(!installing.is_discarded() && installing.contains("error")) << installing.dump();
  std::printf("DownloadAndInstall answered: %s\n", installing.dump().c_str());

  // The old program quits, the helper starts the new one, and it confirms.
  const fs::path state_file = home / "data" / "norvessa" / update::kStateFileName;
  ASSERT_TRUE(WaitFor(
      [&] {
        auto s = update::ReadState(state_file);
        return s && (s->phase == update::kPhaseConfirmed || s->phase == update::kPhaseRolledBack);
      },
      120s))
      << Err();
  auto state = update::ReadState(state_file);
  EXPECT_EQ(state->phase, update::kPhaseConfirmed) << state->reason << "\n" << Err();
  ASSERT_TRUE(WaitFor([&] { return Urls().size() == 2; }, 60s)) << Err();
  Json version = BridgeCall(Urls()[1], "GetCurrentAppVersion");
  EXPECT_EQ(version.value("result", ""), "1.0.18") << version.dump();
  EXPECT_EQ(RunProgram({installed.string(), "--version"}), "1.0.18\n");
  EXPECT_EQ(RunProgram({installed.string() + ".previous", "--version"}), "1.0.17\n");
}

}  // namespace
}  // namespace norvessa::testing
