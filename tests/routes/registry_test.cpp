// The registry as the server uses it: every built domain answers under its path, and all
// of it again after a restart, when the domains are registered anew on a fresh router.

#include "routes/registry.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "tests/server/harness.h"

namespace norvessa::testing {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateNetworkProblem().empty()) GTEST_SKIP() << PrivateNetworkProblem();
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster& hub) {
      ++registrations_;
      routes::RegisterAllRoutes(api, pool, hub);
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
  }
  void TearDown() override {
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  void ExpectEveryDomain(const Staff& admin) {
    auto station = h_->StationToken();
    struct Case {
      std::string path;
      long status;
    } cases[] = {
        {"/api/v1/stations/", 200},           {"/api/v1/patients/list", 200},
        {"/api/v1/conventions/list", 200},
        {"/api/v1/staff/list", 200},         {"/api/v1/practitioners/list", 200},
        {"/api/v1/notifications/list", 200}, {"/api/v1/role-access/list", 200},
        {"/api/v1/drugs/list", 200},         {"/api/v1/payments/list", 200},
        {"/api/v1/appointments/list", 200},  {"/api/v1/waitlist/list", 200},
        {"/api/v1/consultations/list", 200}, {"/api/v1/prescriptions/list", 200},
        {"/api/v1/lab-requests/list", 200},  {"/api/v1/audit-logs/list", 200},
        {"/api/v1/documents/list", 200},     {"/api/v1/document-templates/list", 200},
        {"/api/v1/reports/revenue", 200},    {"/api/v1/exports/patients.csv", 200},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(h_->As("GET", c.path, station, admin.token).status, c.status) << c.path;
    }
  }

  std::unique_ptr<ServerHarness> h_;
  int registrations_ = 0;
  log::Sink prev_sink_;
};

TEST_F(RegistryTest, DomainsAnswerAndAnswerAgainAfterARestart) {
  auto admin = h_->Employee("admin");
  ExpectEveryDomain(admin);
  // The restart needs an administrator once one exists; tokens of the old start stay
  // valid, since the token secret belongs to the process.
  ASSERT_TRUE(h_->manager().RestartServer(admin.token, kServerPort, "127.0.0.1"));
  ASSERT_TRUE(WaitFor([&] { return h_->manager().IsServerRunning().value_or(false); },
                      std::chrono::seconds(5)));
  EXPECT_EQ(registrations_, 2) << "each start registers every domain anew";
  ExpectEveryDomain(admin);
}

}  // namespace
}  // namespace norvessa::testing
