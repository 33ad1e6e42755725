#include "modules/crashreport/report.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/base/files.h"
#include "core/base/testing/file_mode.h"
#include "core/base/testing/scoped_tz.h"
#include "modules/crashreport/task_runner.h"
#include "modules/logger/logger.h"
#include "modules/support/testing/cloud.h"

namespace norvessa::crashreport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::testing::FakeCloud;
using support::testing::Received;
using support::testing::Station;
using support::testing::TlsServer;

constexpr const char* kMessagesTarget = "/v1/clinics/support/messages?accountId=acct+7%26x";
constexpr const char* kLogsTarget = "/v1/clinics/logs/submit?accountId=acct+7%26x";

class CrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakePrivateTempDir("crash-report-test").value();
    log_dir_ = dir_ / "logs";
    ASSERT_TRUE(EnsureDir(log_dir_, 0700));
    cloud_ = std::make_unique<FakeCloud>([this](const Received& r) {
      if (r.target.starts_with("/v1/clinics/logs/submit")) {
        return TlsServer::Answer{200, {}, R"({"accepted":1,"duplicate":0})"};
      }
      return message_answer_;
    });
    station_ = std::make_unique<Station>(dir_ / "data", *cloud_);
    // The log is written on the station's clock, so its entries fall in the last day.
    logger::Options lo;
    lo.clock = station_->clock;
    ASSERT_TRUE(logger::Init(log_dir_, lo).has_value());
  }
  void TearDown() override {
    SetCrashHook({});
    SetReportOptions({});
    Configure({}, {});
    SetCrashHook({});
    logger::Shutdown();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  ReportOptions Options() {
    ReportOptions o;
    o.manager = station_->manager;
    o.trust = cloud_->Trust();
    o.clock = station_->clock;
    o.log_dir = log_dir_;
    return o;
  }
  void ReportNow(std::string_view stage, std::string_view error) {
    Report(station_->dir, cloud_->Endpoint(), stage, MakeError(std::string(error)), Options());
  }
  std::vector<Received> Messages() { return Only(kMessagesTarget); }
  std::vector<Received> LogSubmissions() { return Only(kLogsTarget); }
  std::vector<Received> Only(std::string_view target) {
    std::vector<Received> out;
    for (auto& r : cloud_->requests()) {
      if (r.target == target) out.push_back(r);
    }
    return out;
  }
  std::string LogText() {
    logger::Flush();
    return ReadFile(log_dir_ / "app.log").value_or("");
  }

  fs::path dir_;
  fs::path log_dir_;
  TlsServer::Answer message_answer_ = FakeCloud::Accepted();
  std::unique_ptr<FakeCloud> cloud_;
  std::unique_ptr<Station> station_;
};

TEST_F(CrashReportTest, SendsTheSignedMessageThenTheLogs) {
  // Away from UTC, so a marker written in local time under a "Z" shows.
  norvessa::testing::ScopedTz zone("Asia/Tokyo");
  LOG("sync: a line to submit");
  ReportNow("opening the database", "disk I/O error");

  auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].body,
            "{\"body\":\"Norvessa didn't start: opening the database \xE2\x80\x94 disk I/O "
            "error\",\"attachmentIds\":null}");
  EXPECT_EQ(messages[0].Header("x-api-key"), support::testing::kApiKey);
  EXPECT_EQ(messages[0].Header("x-installation-id"),
            station_->credentials->InstallationID().value());
  EXPECT_TRUE(cloud_->SignatureValid(messages[0], *station_->manager));

  // The message first, then the logs of the last day, with the key but no signature.
  auto all = cloud_->requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].target, kLogsTarget);
  EXPECT_EQ(all[1].Header("x-api-key"), support::testing::kApiKey);
  EXPECT_NE(all[1].body.find("a line to submit"), std::string::npos);

  fs::path marker = MarkerPath(station_->dir, "opening the database");
  EXPECT_EQ(marker.filename(), "e6113599fde72146.sent");
  EXPECT_EQ(ReadFile(marker).value_or(""), "2027-01-15T08:00:00Z");
  EXPECT_EQ(norvessa::testing::ModeOf(marker), 0644u);
  EXPECT_EQ(norvessa::testing::ModeOf(marker.parent_path()), 0755u);
}

TEST_F(CrashReportTest, OneMessagePerStageEveryTwoHours) {
  ReportNow("sync engine", "index out of range");
  station_->clock->Advance(1h);
  ReportNow("sync engine", "another error");  // same stage, other error: still throttled
  ReportNow("backup scheduler", "disk full");  // another stage: its own marker
  EXPECT_EQ(Messages().size(), 2u);

  station_->clock->Advance(1h + 1s);
  ReportNow("sync engine", "index out of range");
  auto messages = Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_NE(messages[2].body.find("sync engine"), std::string::npos);
  EXPECT_EQ(LogSubmissions().size(), 3u);
  EXPECT_EQ(MarkerPath(station_->dir, "sync engine").filename(), "bc11fad804eae9bd.sent");
}

TEST_F(CrashReportTest, AFailedMessageLeavesNoMarkerAndSendsNoLogs) {
  LOG("sync: a line to submit");
  message_answer_ = FakeCloud::Refused("conversation closed");
  ReportNow("sync engine", "boom");
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_TRUE(LogSubmissions().empty());
  EXPECT_FALSE(fs::exists(MarkerPath(station_->dir, "sync engine")));

  // The next crash of the stage tries again.
  message_answer_ = FakeCloud::Accepted();
  ReportNow("sync engine", "boom");
  EXPECT_EQ(Messages().size(), 2u);
  EXPECT_EQ(LogSubmissions().size(), 1u);
  EXPECT_TRUE(fs::exists(MarkerPath(station_->dir, "sync engine")));
}

TEST_F(CrashReportTest, SkippedWithoutEndpointErrorOrCredentials) {
  Station bare(dir_ / "bare", *cloud_, /*with_credentials=*/false);
  struct Case {
    const char* name;
    fs::path data_dir;
    std::string endpoint;
    std::optional<Error> error;
    std::shared_ptr<const deviceauth::Manager> manager;
  };
  const Case cases[] = {
      {"no endpoint", station_->dir, "", MakeError("x"), station_->manager},
      {"no error", station_->dir, cloud_->Endpoint(), std::nullopt, station_->manager},
      {"no credentials", bare.dir, cloud_->Endpoint(), MakeError("x"), bare.manager},
      // No manager and no secrets store in the data directory.
      {"no secrets store", dir_ / "empty", cloud_->Endpoint(), MakeError("x"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportOptions o = Options();
    o.manager = c.manager;
    Report(c.data_dir, c.endpoint, "sync engine", c.error, o);
    EXPECT_TRUE(cloud_->requests().empty());
    EXPECT_FALSE(fs::exists(MarkerPath(c.data_dir, "sync engine")));
  }
  EXPECT_FALSE(fs::exists(dir_ / "empty"));
}

TEST_F(CrashReportTest, UnreachableServiceIsSilent) {
  std::string endpoint;
  {
    FakeCloud gone(nullptr);
    endpoint = gone.Endpoint();
  }
  Report(station_->dir, endpoint, "sync engine", MakeError("x"), Options());
  EXPECT_FALSE(fs::exists(MarkerPath(station_->dir, "sync engine")));
}

TEST_F(CrashReportTest, CrashedTaskIsLoggedAndReportedThroughTheRunner) {
  Configure(station_->dir, cloud_->Endpoint());
  SetReportOptions(Options());
  EXPECT_EQ(ConfiguredTarget().first, station_->dir);

  RunGuarded("backup mirror", [](std::stop_token) {}).join();
  EXPECT_TRUE(cloud_->requests().empty());

  RunGuarded("backup mirror", [](std::stop_token) {
    throw std::runtime_error("no space left");
  }).join();
  auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].body.find("backup mirror \xE2\x80\x94 no space left"), std::string::npos);
  EXPECT_NE(LogText().find(R"("task":"backup mirror")"), std::string::npos);
  EXPECT_TRUE(fs::exists(MarkerPath(station_->dir, "backup mirror")));
}

TEST_F(CrashReportTest, CrashWithoutCredentialsIsStillLogged) {
  Station bare(dir_ / "bare", *cloud_, /*with_credentials=*/false);
  Configure(bare.dir, cloud_->Endpoint());
  ReportOptions o = Options();
  o.manager = bare.manager;
  SetReportOptions(o);
  RunGuarded("sync engine", [](std::stop_token) { throw std::runtime_error("boom"); }).join();
  EXPECT_NE(LogText().find(R"("task":"sync engine")"), std::string::npos);
  EXPECT_TRUE(cloud_->requests().empty());
  EXPECT_FALSE(fs::exists(MarkerPath(bare.dir, "sync engine")));
}

TEST_F(CrashReportTest, NoKeyTokenOrSignatureReachesTheLog) {
  std::vector<std::string> plain;
  auto previous = log::SetSink([&](std::string_view line) { plain.emplace_back(line); });
  ReportNow("sync engine", "boom");
  message_answer_ = FakeCloud::Refused("refused");
  ReportNow("backup scheduler", "boom");
  log::SetSink(previous);

  auto messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  std::vector<std::string> secrets = {support::testing::kApiKey.data(),
                                      messages[0].Header("x-device-signature"),
                                      messages[1].Header("x-device-signature"),
                                      "Norvessa didn't start"};
  std::string text = LogText();
  for (const auto& line : plain) text += line + "\n";
  for (const auto& s : secrets) {
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(text.find(s), std::string::npos) << s;
  }
}

}  // namespace
}  // namespace norvessa::crashreport
