/*
 * Checks which log entries are sent to the server and how the answer or a failure is reported,
 * using a local TLS server that records the requests it receives. A test writes log files, takes a
 * working target from Target(), sends through a new LogsApp and compares the returned counts with
 * the recorded request. Entry times are judged against the fixed clock kSubmitNow, while file ages
 * are set from the real clock and serve for ordering. The server answers with whatever answer_
 * holds when a request arrives, so it has to be set before sending.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <zlib.h>

#include <atomic>

#include "core/base/files.h"
#include "modules/httpclient/testing/tls_server.h"
#include "modules/logviewer/logviewer.h"

namespace norvessa::logviewer {
namespace {

namespace fs = std::filesystem;
using httpclient::testing::TlsServer;

// 2025-03-02T08:00:00Z
const TimePoint kSubmitNow = TimePoint{} + std::chrono::seconds(1740902400);
constexpr const char* kDevice = "0123abcd-0000-4000-8000-00000000beef";
// Distinct enough to search for: the failure cases check that it does not turn up in an error
// message.
constexpr const char* kApiKey = "api-key-3f9c2e71d0a4";

std::string Line(const char* time, const char* msg, const char* level = "info") {
  return Json{{"level", level}, {"time", time}, {"msg", msg}, {"component", "sync"}}.dump() + "\n";
}

class SendLogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakePrivateTempDir("send-logs-test").value();
    // The handler returns a copy of answer_ for each request, so a test can change the answer
    // without restarting the server.
    server_ = std::make_unique<TlsServer>(certs_.leaf, [this](const auto&) { return answer_; });
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Files are listed newest first by modification time: `age` orders them.
  void Put(const std::string& name, const std::string& content, int age_seconds = 0) {
    ASSERT_TRUE(WriteFileAtomic(dir_ / name, content, 0600));
    SetAge(name, age_seconds);
  }
  void PutGzip(const std::string& name, const std::string& content, int age_seconds) {
    gzFile f = gzopen((dir_ / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(gzwrite(f, content.data(), static_cast<unsigned>(content.size())),
              static_cast<int>(content.size()));
    gzclose(f);
    SetAge(name, age_seconds);
  }
  void SetAge(const std::string& name, int age_seconds) {
    struct timeval tv[2];
    // Sets access and modification time alike. Ages 0, 60 and 120 list the files in that order.
    tv[0].tv_sec = tv[1].tv_sec = ::time(nullptr) - age_seconds;
    tv[0].tv_usec = tv[1].tv_usec = 0;
    ASSERT_EQ(::utimes((dir_ / name).c_str(), tv), 0);
  }
  // Every part of this target works, so a failure case can break a single part and know what
  // caused the error.
  SubmissionTarget Target() {
    SubmissionTarget t;
    t.credentials = [] {
      // The space and the ampersand in the account ID make the test notice if it goes into the
      // query unescaped.
      return Result<storage::AccountCredentials>({"acct 7&x", kApiKey, "inst-1"});
    };
    t.server_url = server_->Url("");
    t.trust = httpclient::Trust::CustomCa(certs_.ca.cert_pem);
    t.machine_id = [] { return Result<std::string>(kDevice); };
    return t;
  }
  Result<SendLogsResult> Send(SubmissionTarget t) {
    return LogsApp(std::move(t), dir_, std::make_shared<FakeClock>(kSubmitNow)).SendLogsToServer();
  }

  fs::path dir_;
  httpclient::testing::CaAndLeaf certs_ = httpclient::testing::MakeCaAndLeaf();
  // The "sent" figure is wrong on purpose and "other" is an unknown member; neither may affect the
  // result.
  TlsServer::Answer answer_{200, {}, R"({"sent":1000,"accepted":2,"duplicate":1,"other":"x"})"};
  // Declared last so that it is destroyed first, while the answer_ its handler reads still exists.
  std::unique_ptr<TlsServer> server_;
};

TEST_F(SendLogsTest, SubmitsRecentEntriesOnceEach) {
  // Of these six lines two are sent. The repeated "newest" counts once, one entry is a single
  // second past the 24 hours before kSubmitNow, and the two sync messages are kinds that are not
  // submitted. The rotated file adds one and the long one adds one, which makes four.
  Put("app.log",
      Line("2025-03-02T07:00:00Z", "newest") + Line("2025-03-02T07:00:00Z", "newest") +
          Line("2025-03-01T07:59:59Z", "older than a day") +
          Line("2025-03-02T06:00:00Z", "Upload upserted successfully: 4") +
          Line("2025-03-02T06:00:00Z", "a sync conflict patient rows compared here") +
          "plain text without a date\n");
  // Rotated and compressed: the same entry again, and one of its own.
  PutGzip("app-2025-03-02T05-00-00.000.log.gz",
          Line("2025-03-02T07:00:00Z", "newest") + Line("2025-03-02T04:00:00Z", "rotated", "warn"),
          60);
  // A line over 1 MiB is left out and counted; the rest of its file is sent.
  Put("app-long.log", Line("2025-03-02T07:30:00Z", "in a file that fails") +
                          std::string(kMaxLineBytes + 1, 'a') + "\n", 120);
  Put("storage.json", Line("2025-03-02T07:00:00Z", "not a log file"));

  auto result = Send(Target());
  ASSERT_TRUE(result) << result.error().message;
  // `sent` counts what was sent, whatever the service says.
  EXPECT_EQ(result->sent, 4);
  // Accepted and duplicate come from the server's answer, while skipped is the number of lines the
  // reader left out.
  EXPECT_EQ(result->accepted, 2);
  EXPECT_EQ(result->duplicate, 1);
  EXPECT_EQ(result->skipped, 1);

  auto requests = server_->requests();
  // Entries from all the files travel in one request.
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/clinics/logs/submit?accountId=acct+7%26x");
  EXPECT_EQ(r.Header("content-type"), "application/json");
  EXPECT_EQ(r.Header("x-api-key"), kApiKey);
  EXPECT_EQ(r.Header("x-device-signature"), "");

  Json body = Json::parse(r.body);
  // The member order of the body is checked too, with the device ID first.
  EXPECT_EQ(body.begin().key(), "deviceId");
  EXPECT_EQ(body["deviceId"], kDevice);
  ASSERT_EQ(body["entries"].size(), 4u);
  // Comparing the dumped text pins the order of the members as well as their values. The hash is
  // taken over the same time, level and message that are sent.
  const Json& first = body["entries"][0];
  EXPECT_EQ(first.dump(),
            Json({{"hash", EntryHash(kDevice, "2025-03-02T07:00:00Z", "info", "newest")},
                  {"time", "2025-03-02T07:00:00Z"},
                  {"level", "info"},
                  {"component", "sync"},
                  {"message", "newest"},
                  {"raw", R"({"time":"2025-03-02T07:00:00Z","level":"info","component":"sync","msg":"newest"})"}})
                .dump());
  // A plain line without a date is given the time of reading.
  EXPECT_EQ(body["entries"][1]["message"], "plain text without a date");
  EXPECT_EQ(body["entries"][1]["time"], "2025-03-02T08:00:00Z");
  // Entries follow the order of the files, newest file first, and are not sorted by time: the one
  // at 07:30 comes last because its file is the oldest.
  EXPECT_EQ(body["entries"][2]["message"], "rotated");
  EXPECT_EQ(body["entries"][2]["level"], "warn");
  EXPECT_EQ(body["entries"][3]["message"], "in a file that fails");
}

TEST(EntryHashTest, CoversDeviceTimeLevelAndMessage) {
  // SHA-256 of "d|t|info|m".
  EXPECT_EQ(EntryHash("d", "t", "info", "m"),
            "89ccf77272bc46c06e9c517320601ba4a858a88f01b0d050fd13c7178397d7f1");
  // The same line from another device, or with another level, must not pass for a duplicate.
  EXPECT_NE(EntryHash("d", "t", "info", "m"), EntryHash("e", "t", "info", "m"));
  EXPECT_NE(EntryHash("d", "t", "info", "m"), EntryHash("d", "t", "warn", "m"));
}

TEST_F(SendLogsTest, NothingToSendMakesNoRequest) {
  struct Case {
    const char* name;
    std::function<void()> setup;
  };
  // None of these is an error: the result is a success with zero counts. A file that is not valid
  // gzip makes ReadLogEntries fail, but here it is passed over.
  const Case cases[] = {
      {"no log folder", [&] { fs::remove_all(dir_); }},
      {"only old and never-submitted entries",
       [&] {
         Put("app.log", Line("2025-02-28T07:00:00Z", "old") +
                            Line("2025-03-02T07:00:00Z", "Upload upserted successfully"));
       }},
      {"only an unreadable file", [&] { Put("app.log.gz", "not gzip"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    auto result = Send(Target());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->sent, 0);
    EXPECT_EQ(result->accepted, 0);
    EXPECT_EQ(result->duplicate, 0);
    EXPECT_TRUE(server_->requests().empty());
    // Gives the next case an empty folder, also after the case that removed it.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

TEST_F(SendLogsTest, Failures) {
  Put("app.log", Line("2025-03-02T07:00:00Z", "entry"));
  struct Case {
    const char* name;
    std::function<void(SubmissionTarget&)> change;
    TlsServer::Answer answer;
    // Only the beginning is compared, since the rest may be text from the TLS layer or the JSON
    // parser.
    const char* want_prefix;
    bool request_sent;
  };
  const TlsServer::Answer ok{200, {}, R"({"accepted":1})"};
  const Case cases[] = {
      {"no server", [](auto& t) { t.server_url.clear(); }, ok,
       "no server is configured for this build", false},
      {"no credentials", [](auto& t) { t.credentials = nullptr; }, ok,
       "account credentials are missing", false},
      {"an empty API key",
       [](auto& t) {
         // Here the lookup succeeds but the key is empty, which counts as missing credentials.
         t.credentials = [] { return Result<storage::AccountCredentials>({"a", "", "i"}); };
       },
       ok, "account credentials are missing", false},
      {"no device id",
       [](auto& t) { t.machine_id = [] { return Result<std::string>(Fail(MakeError("none"))); }; },
       ok, "failed to resolve this device's ID: none", false},
      {"refused", [](auto&) {}, {500, {}, R"({"error":"x"})"},
       "the server rejected the logs (status 500)", true},
      {"not json", [](auto&) {}, {200, {}, "<html>"}, "failed to read the server's response: ",
       true},
      {"untrusted certificate",
       [](auto& t) {
         // A second authority that did not sign the server's certificate. The handshake fails, so
         // no request gets recorded.
         t.trust = httpclient::Trust::CustomCa(httpclient::testing::MakeCaAndLeaf().ca.cert_pem);
       },
       ok, "failed to reach the server: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer_ = c.answer;
    // The server keeps the requests of earlier cases, so only the difference belongs to this one.
    size_t before = server_->requests().size();
    SubmissionTarget t = Target();
    c.change(t);
    auto result = Send(std::move(t));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with(c.want_prefix)) << result.error().message;
    EXPECT_EQ(result.error().message.find(kApiKey), std::string::npos);
    EXPECT_EQ(server_->requests().size() - before, c.request_sent ? 1u : 0u);
  }
}

}  // namespace
}  // namespace norvessa::logviewer
