// A damaged page of the clinic's records as the server's callers meet it: the route that
// reads it still answers with SQLite's words, and from then on the health answer says the
// database is damaged instead of calling the server healthy.

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/database/damage.h"
#include "routes/registry.h"
#include "tests/server/harness.h"

namespace norvessa::testing {
namespace {

class DamagedDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateNetworkProblem().empty()) GTEST_SKIP() << PrivateNetworkProblem();
    database::ResetDamageForTesting();
    prev_sink_ = log::SetSink([](std::string_view) {});
    prev_entries_ = log::SetEntrySink([](log::Level, std::string_view, std::vector<log::Field>) {});
    ServerHarness::Options options;
    options.register_routes = routes::RegisterAllRoutes;
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    database::WatchForDamage(h_->db().db_path());
  }
  void TearDown() override {
    h_.reset();
    database::WatchForDamage({});
    database::ResetDamageForTesting();
    log::SetSink(prev_sink_);
    log::SetEntrySink(prev_entries_);
  }

  Json Health() {
    auto r = h_->Call("GET", "/health");
    EXPECT_EQ(r.status, 200);
    return r.json();
  }

  std::unique_ptr<ServerHarness> h_;
  log::Sink prev_sink_;
  log::EntrySink prev_entries_;
};

TEST_F(DamagedDatabaseTest, TheFirstFailedReadTurnsTheHealthAnswerToDegraded) {
  auto admin = h_->Employee("admin");
  auto station = h_->StationToken();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(h_->db().InsertPatient("Amina", "Patient"));
  ASSERT_EQ(h_->As("GET", "/api/v1/patients/list", station, admin.token).status, 200);
  Json before = Health();
  EXPECT_EQ(before["data"]["status"], "healthy");
  EXPECT_FALSE(before["data"].contains("reason"));

  ASSERT_TRUE(h_->db().DamagePageOf("patients"));
  // Nothing has read the page yet: nothing is known.
  EXPECT_EQ(Health()["data"]["status"], "healthy");

  auto list = h_->As("GET", "/api/v1/patients/list", station, admin.token);
  EXPECT_EQ(list.status, 400);
  EXPECT_NE(list.body.find("malformed"), std::string::npos) << list.body;

  Json after = Health();
  // The same shape and status code, so discovery still finds the server.
  EXPECT_EQ(after["success"], true);
  EXPECT_EQ(after["data"]["status"], "degraded");
  EXPECT_EQ(after["data"]["server_id"], before["data"]["server_id"]);
  EXPECT_EQ(after["data"]["version"], before["data"]["version"]);
  const std::string reason = after["data"].value("reason", "");
  EXPECT_TRUE(reason.starts_with("The clinic database is damaged: ")) << reason;
  EXPECT_NE(reason.find("malformed"), std::string::npos) << reason;

  // Routes that do not touch the damaged page go on answering.
  EXPECT_EQ(h_->As("GET", "/api/v1/practitioners/list", station, admin.token).status, 200);
  EXPECT_EQ(Health()["data"]["status"], "degraded");
}

}  // namespace
}  // namespace norvessa::testing
