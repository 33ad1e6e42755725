#pragma once

// What the account domains' route tests share: a harness with the routes under test, a
// recording broadcaster, and accounts with real passwords.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/log.h"
#include "core/base/random.h"
#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "core/security/security.h"
#include "tests/server/harness.h"

namespace norvessa::testing {

class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateNetworkProblem().empty()) GTEST_SKIP() << PrivateNetworkProblem();
    prev_sink_ = log::SetSink([](std::string_view) {});
  }
  void TearDown() override {
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  // Starts the server with `registrar`, whose broadcaster argument is replaced by
  // `broadcaster_` so tests can read what was announced.
  void Start(
      std::function<void(http::RouterGroup&, database::Pool&, broadcast::Broadcaster&)> registrar) {
    ServerHarness::Options options;
    options.register_routes = [this, registrar](http::RouterGroup& api, database::Pool& pool,
                                                broadcast::Broadcaster&) {
      registrar(api, pool, broadcaster_);
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
  }

  // An account of `role` with a real password; its uuid.
  std::string Account(const std::string& username, const std::string& password,
                      const std::string& role = "assistant", bool active = true) {
    models::Queries q(h_->db().pool());
    auto r = q.GetRoleByName(role);
    EXPECT_TRUE(r);
    auto seq = q.GetEmployeeSequence();
    auto hash = security::HashPassword(password);
    EXPECT_TRUE(hash);
    models::UpsertEmployeeParams p;
    p.Uuid = NewUuidV7();
    p.EmployeeNumber = seq.value_or(19953) + 1;
    p.RoleID = r ? r->ID : 0;
    p.Username = username;
    p.FullName = username;
    p.PasswordHash = hash.value_or("");
    p.IsActive = active ? 1 : 0;
    auto saved = q.UpsertEmployee(p);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().message);
    return p.Uuid;
  }

  Response Post(const std::string& path, const Json& body, const std::string& employee_token) {
    return h_->As("POST", "/api/v1" + path, station_, employee_token, body.dump());
  }
  Response Get(const std::string& path, const std::string& employee_token) {
    return h_->As("GET", "/api/v1" + path, station_, employee_token);
  }

  broadcast::testing::RecordingBroadcaster broadcaster_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_;
  log::Sink prev_sink_;
};

}  // namespace norvessa::testing
