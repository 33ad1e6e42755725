// A session lasts only as long as its employee's rights, on the live channel as over HTTP:
// the real server with the account routes and the real hub, sockets over wss, each test in
// its own network namespace.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/log.h"
#include "core/database/models/query.h"
#include "core/security/security.h"
#include "routes/auth/routes.h"
#include "routes/employees/staff/routes.h"
#include "tests/server/harness.h"
#include "tests/server/ws_test_client.h"

namespace norvessa::testing {
namespace {

using namespace std::chrono_literals;

const std::pair<int, std::string> kSessionEnded{4001, "session ended"};

class LiveSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateNetworkProblem().empty()) GTEST_SKIP() << PrivateNetworkProblem();
    prev_sink_ = log::SetSink([](std::string_view) {});
  }
  void TearDown() override {
    sockets_.clear();
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  void Make(std::shared_ptr<const Clock> clock = nullptr,
            std::chrono::milliseconds session_check_period = 1h) {
    ServerHarness::Options options;
    options.register_routes = [](http::RouterGroup& api, database::Pool& pool,
                                 broadcast::Broadcaster& hub) {
      routes::auth::RegisterRoutes(api, pool, middleware::NewIPRateLimiter(1000, 60s), &hub);
      routes::staff::RegisterRoutes(api, pool, hub);
      // A write that announces a patient, and an alert for the role in the body.
      api.POST("/test/patient", {[&hub](http::Context& c) {
                 hub.Broadcast({"patient", "upsert", "p-1", Json{{"firstName", "Amina"}}});
                 c.Status(204);
               }});
      api.POST("/test/alert", {[&hub](http::Context& c) {
                 hub.BroadcastAlert({"call_next_patient", Json{{"room", 2}}, c.request().body});
                 c.Status(204);
               }});
    };
    options.websocket.ping_period = 100ms;
    options.websocket.pong_wait = 2s;
    options.websocket.session_check_period = session_check_period;
    if (clock) options.websocket.clock = std::move(clock);
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    admin_ = h_->Employee("admin");
  }

  // A socket authenticated with `token`, its first frames read.
  WsTestClient& Socket(const std::string& token) {
    auto c = WsTestClient::Connect(kServerPort, h_->data_dir() / "server.crt");
    if (!c) throw std::runtime_error(c.error().message);
    sockets_.push_back(std::move(*c));
    WsTestClient& ws = *sockets_.back();
    EXPECT_TRUE(ws.Auth(station_, token));
    EXPECT_EQ(ws.NextJson(), Json::parse(R"({"type":"auth:ok"})"));
    Drain();
    return ws;
  }

  // Every socket's pending frames (presence counts) dropped.
  void Drain() {
    for (auto& s : sockets_) {
      while (s->Next(100ms)) {
      }
    }
  }

  // The types of the frames `ws` receives within a short while.
  static std::vector<std::string> Types(WsTestClient& ws) {
    std::vector<std::string> out;
    while (auto f = ws.Next(300ms)) out.push_back(Json::parse(*f).value("type", ""));
    return out;
  }

  // Whether a frame of `type` reaches `ws` within `wait`; on a loaded machine a broadcast can
  // take well over the short read of Types.
  static bool Receives(WsTestClient& ws, const std::string& type,
                       std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (auto left = wait; left > 0ms;
         left = std::chrono::duration_cast<std::chrono::milliseconds>(
             until - std::chrono::steady_clock::now())) {
      auto f = ws.Next(left);
      if (!f) return false;
      if (Json::parse(*f).value("type", "") == type) return true;
    }
    return false;
  }

  static bool Has(const std::vector<std::string>& types, const std::string& type) {
    return std::find(types.begin(), types.end(), type) != types.end();
  }

  Response AsAdmin(const std::string& path, const Json& body) {
    return h_->As("POST", "/api/v1" + path, station_, admin_.token, body.dump());
  }

  // The account's own details through the employee check.
  Response Whoever(const std::string& token, const std::string& uuid) {
    return h_->As("GET", "/api/v1/auth/employee/uuid/" + uuid, station_, token);
  }

  void SetPassword(const std::string& uuid, const std::string& password) {
    auto hash = security::HashPassword(password);
    ASSERT_TRUE(hash);
    ASSERT_TRUE(models::Exec(h_->db().pool(),
                             "UPDATE employees SET password_hash = ? WHERE uuid = ?", *hash, uuid));
  }

  std::unique_ptr<ServerHarness> h_;
  std::string station_;
  Staff admin_;
  std::vector<std::unique_ptr<WsTestClient>> sockets_;
  log::Sink prev_sink_;
};

TEST_F(LiveSessionsTest, ADeactivatedEmployeesSocketIsClosedAndReceivesNothingMore) {
  Make();
  Staff assistant = h_->Employee("assistant");
  WsTestClient& theirs = Socket(assistant.token);
  WsTestClient& admins = Socket(admin_.token);

  Response r = AsAdmin("/staff/set-active", {{"uuid", assistant.uuid}, {"isActive", false}});
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_TRUE(theirs.WaitEnded());
  EXPECT_EQ(theirs.CloseReason(), kSessionEnded);

  ASSERT_EQ(AsAdmin("/test/patient", Json::object()).status, 204);
  // Neither its own deactivation nor the patient reached it.
  EXPECT_TRUE(Types(theirs).empty());
  auto seen = Types(admins);
  EXPECT_TRUE(Has(seen, "staff:upsert"));
  EXPECT_TRUE(Has(seen, "patient:upsert"));

  // Its token is refused on the socket as over HTTP, also once active again.
  ASSERT_EQ(AsAdmin("/staff/set-active", {{"uuid", assistant.uuid}, {"isActive", true}}).status,
            200);
  auto again = WsTestClient::Connect(kServerPort, h_->data_dir() / "server.crt");
  ASSERT_TRUE(again);
  ASSERT_TRUE((*again)->Auth(station_, assistant.token));
  EXPECT_EQ((*again)->NextJson(), Json::parse(R"({"type":"auth:error","data":"invalid session"})"));
  EXPECT_EQ(Whoever(assistant.token, assistant.uuid).status, 401);
}

TEST_F(LiveSessionsTest, ARoleChangeClosesTheSocketAndTheNextOneGetsTheNewRolesAlerts) {
  Make();
  Staff member = h_->Employee("assistant", "samira");
  WsTestClient& before = Socket(member.token);

  Response r = AsAdmin("/staff/upsert", {{"uuid", member.uuid},
                                         {"fullName", "Samira B."},
                                         {"username", "samira"},
                                         {"roleName", "doctor"}});
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_TRUE(before.WaitEnded());
  EXPECT_EQ(before.CloseReason(), kSessionEnded);

  // The HTTP session goes on under the new role, and so does a new socket.
  EXPECT_EQ(Whoever(member.token, member.uuid).status, 200);
  WsTestClient& after = Socket(member.token);
  struct Case {
    std::string role;
    bool reaches;
  } cases[] = {{"doctor", true}, {"", true}, {"assistant", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    ASSERT_EQ(h_->As("POST", "/api/v1/test/alert", station_, admin_.token, c.role).status, 204);
    EXPECT_EQ(Receives(after, "call_next_patient", c.reaches ? 10s : 500ms), c.reaches);
  }
}

TEST_F(LiveSessionsTest, AnExpiredTokensSocketIsClosed) {
  struct Case {
    std::string name;
    std::chrono::milliseconds session_check_period;
    bool broadcast;  // a write is announced after the clock moved
  } cases[] = {
      {"judged at the next broadcast", 1h, true},
      {"judged by the session timer", 100ms, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = std::make_shared<FakeClock>(std::chrono::system_clock::now());
    Make(clock, c.session_check_period);
    Staff doctor = h_->Employee("doctor");
    // The token is minted on the real clock: on a loaded machine the start above can
    // lie seconds before its "not before".
    clock->Set(std::chrono::system_clock::now());
    WsTestClient& ws = Socket(doctor.token);

    clock->Advance(1h);  // both tokens still valid: the socket stays and receives
    ASSERT_EQ(AsAdmin("/test/patient", Json::object()).status, 204);
    EXPECT_TRUE(Receives(ws, "patient:upsert", 10s));

    clock->Advance(24h);  // past the employee token's day, and the station token's end
    if (c.broadcast) {
      ASSERT_EQ(AsAdmin("/test/patient", Json::object()).status, 204);
    }
    ASSERT_TRUE(ws.WaitEnded());
    EXPECT_EQ(ws.CloseReason(), kSessionEnded);
    EXPECT_TRUE(Types(ws).empty());
    sockets_.clear();
    h_.reset();
  }
}

TEST_F(LiveSessionsTest, ANewPasswordEndsTheOtherSessions) {
  Make();
  struct Case {
    std::string name;
    bool own_change;  // else a reset by the administrator
  } cases[] = {{"changed by the employee", true}, {"reset by the administrator", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Staff member = h_->Employee("assistant");
    SetPassword(member.uuid, "old password");
    WsTestClient& ws = Socket(member.token);

    std::string next_token;
    if (c.own_change) {
      Response r =
          h_->As("POST", "/api/v1/auth/change-password", station_, member.token,
                 Json{{"currentPassword", "old password"}, {"newPassword", "new password"}}.dump());
      ASSERT_EQ(r.status, 200) << r.body;
      next_token = r.json()["data"].value("token", "");
      ASSERT_FALSE(next_token.empty()) << r.body;
    } else {
      auto detail = Whoever(member.token, member.uuid).json()["data"];
      Response r = AsAdmin("/staff/upsert", {{"uuid", member.uuid},
                                             {"fullName", detail["fullName"]},
                                             {"username", detail["username"]},
                                             {"roleName", "assistant"},
                                             {"password", "new password"}});
      ASSERT_EQ(r.status, 200) << r.body;
    }

    ASSERT_TRUE(ws.WaitEnded());
    EXPECT_EQ(ws.CloseReason(), kSessionEnded);
    Response old = Whoever(member.token, member.uuid);
    EXPECT_EQ(old.status, 401);
    EXPECT_EQ(old.json().value("error", ""), "Session expired, please log in again");
    if (!next_token.empty()) {
      EXPECT_EQ(Whoever(next_token, member.uuid).status, 200);
    }
    // A login with the new password gives a working token.
    Response login = h_->As(
        "POST", "/api/v1/auth/login", station_, "",
        Json{{"username", Whoever(admin_.token, member.uuid).json()["data"].value("username", "")},
             {"password", "new password"}}
            .dump());
    ASSERT_EQ(login.status, 200) << login.body;
    EXPECT_EQ(Whoever(login.json()["data"].value("token", ""), member.uuid).status, 200);
  }
}

}  // namespace
}  // namespace norvessa::testing
