#pragma once

// The restore tests' service: the real program on a fresh folder, on the embedded store or
// on a PostgreSQL server by the test's parameter, with one account and a way to put rows
// into it through the batch as a station does.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cloud/store/testing/postgres_server.h"
#include "core/base/files.h"
#include "modules/sync/wire/kinds.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {

inline const std::string kRestoreEpoch = "1970-01-01T00:00:00.000Z";
inline const std::string kBatchCallPath = "/v1/clinics/sync/batch";

// A record of `kind` that the service stores: its id and its time key.
inline Json RecordOf(const sync::wire::Kind& kind, const std::string& id, const std::string& at) {
  return Json{{"id", id}, {std::string(kind.time_key), at}, {"note", "restored " + id}};
}

// Pushes the records through the batch, at most 200 per call, as a station pushes them;
// every record must be accepted.
inline void PushAll(const CloudStation& station, const sync::wire::Kind& kind,
                    const std::vector<Json>& records) {
  for (std::size_t at = 0; at < records.size(); at += 200) {
    Json list = Json::array();
    for (std::size_t i = at; i < std::min(records.size(), at + 200); ++i)
      list.push_back(records[i]);
    Json body{{"push", {{std::string(kind.push_key), list}}}, {"pull", Json::object()}};
    auto answer = station.Call("POST", kBatchCallPath, body.dump());
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_EQ(answer->status, 200) << answer->body;
    ASSERT_EQ(answer->json()["push"][std::string(kind.push_key)]["accepted"].size(), list.size())
        << answer->body;
  }
}

class RestoreServiceTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    CloudService::Options options;
    options.serve_args = {"--min-app-version", std::string(kStationAppVersion)};
    if (GetParam() == "Postgres") {
      auto server = cloud::testing::PostgresServer::Start();
      if (!server && cloud::testing::PostgresMaySkip()) GTEST_SKIP() << server.error().message;
      ASSERT_TRUE(server) << server.error().message;
      postgres_ = std::move(*server);
      auto uri = postgres_->CreateDatabase();
      ASSERT_TRUE(uri) << uri.error().message;
      options.store_url = *uri;
    }
    auto started = CloudService::Start(options);
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
  }
  void TearDown() override {
    service_.reset();
    postgres_.reset();
  }

  // How many restore reads of `path` the service has answered so far (its request log).
  int ReadsOf(const std::string& path) const {
    std::string log = service_->Log(), needle = "cloud: GET " + path + " ";
    int n = 0;
    for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
  }

  std::unique_ptr<cloud::testing::PostgresServer> postgres_;
  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
};

}  // namespace norvessa::testing
