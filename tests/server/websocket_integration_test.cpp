// The live channel through real sockets: wss to the clinic server on loopback, each test in
// its own network namespace, with short socket timings.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "core/base/log.h"
#include "tests/server/harness.h"
#include "tests/server/ws_test_client.h"

namespace norvessa::testing {
namespace {

using namespace std::chrono_literals;
using Mode = WsTestClient::Mode;

// What a domain's routes announce.
server::RouteRegistrar Registrar() {
  // The handlers keep a reference to the broadcaster, so it has to outlive the routes.
  return [](http::RouterGroup& api, database::Pool&, broadcast::Broadcaster& broadcaster) {
    api.POST("/test/delete-patient", {[&broadcaster](http::Context& c) {
               // The record is passed with a first name on purpose: the delete test checks that
               // only the uuid reaches the sockets.
               broadcaster.Broadcast(
                   {"patient", "delete", "p-1", Json{{"uuid", "p-1"}, {"first_name", "Amina"}}});
               c.Status(204);
             }});
    api.POST(
        "/test/alert", {[&broadcaster](http::Context& c) {
          broadcaster.BroadcastAlert({"call_next_patient", Json{{"room", 2}}, c.request().body});
          c.Status(204);
        }});
  };
}

class WebSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateNetworkProblem().empty()) GTEST_SKIP() << PrivateNetworkProblem();
    prev_sink_ = log::SetSink([this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override {
    // Clients are closed before the server, and the server before the sink is put back, because
    // both steps may still produce log lines that go into this object.
    clients_.clear();
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  void Make(server::WebSocketOptions ws = Short()) {
    ServerHarness::Options options;
    options.register_routes = Registrar();
    options.websocket = ws;
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
  }

  // The ping period must stay well below the pong wait: at 100 ms against 600 ms, about six pings
  // fall into one wait, so a single late pong does not end a healthy socket. The frame limit keeps
  // its default.
  static server::WebSocketOptions Short() {
    server::WebSocketOptions o;
    // Long enough for a loaded machine to send the auth frame after the upgrade; only the
    // case that sends nothing waits it out.
    o.first_frame_wait = 2s;
    o.pong_wait = 600ms;
    o.ping_period = 100ms;
    o.write_wait = 500ms;
    return o;
  }

  WsTestClient& Open(Mode mode = Mode::kReading) {
    auto c = WsTestClient::Connect(kServerPort, h_->data_dir() / "server.crt", mode);
    EXPECT_TRUE(c) << (c ? "" : c.error().message);
    // A fatal gtest assertion needs a void function, and this one returns a reference, so an
    // exception ends the test instead.
    if (!c) throw std::runtime_error("no socket");
    // The vector holds pointers, so references returned earlier stay valid when it grows.
    clients_.push_back(std::move(*c));
    return *clients_.back();
  }

  // A socket authenticated as a new employee of `role`, its first two frames checked.
  WsTestClient& Station(const std::string& role, int expected_total,
                        const std::string& username = "") {
    Staff staff = h_->Employee(role, username);
    WsTestClient& c = Open();
    EXPECT_TRUE(c.Auth(station_, staff.token));
    EXPECT_EQ(c.NextJson(), Json::parse(R"({"type":"auth:ok"})"));
    EXPECT_EQ(c.NextJson(), Presence(expected_total));
    return c;
  }

  static Json Presence(int count) { return Frame("presence:count", Json{{"count", count}}); }

  // Polls for up to 5 s, because a server thread may write the line after the client has seen the
  // matching frame. The lock is released between tries so that the sink can add lines.
  bool Logged(const std::string& line) {
    return WaitFor(
        [&] {
          std::lock_guard lock(log_mu_);
          return std::find(log_.begin(), log_.end(), line) != log_.end();
        },
        5s);
  }

  std::unique_ptr<ServerHarness> h_;
  std::string station_;
  std::vector<std::unique_ptr<WsTestClient>> clients_;
  log::Sink prev_sink_;
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

std::string AuthText(const std::string& type, const std::string& device,
                     const std::string& employee) {
  return Json{{"type", type}, {"data", {{"deviceToken", device}, {"employeeToken", employee}}}}
      .dump();
}

// Valid JSON of exactly `size` bytes: the frame, then blanks.
std::string PaddedTo(std::string text, std::size_t size) {
  text.resize(size, ' ');
  return text;
}

TEST_F(WebSocketTest, FirstFrameRefusals) {
  Make();
  Staff doctor = h_->Employee("doctor");
  // Holds a properly issued token; only the row, made inactive next, makes it invalid.
  Staff gone = h_->Employee("doctor");
  ASSERT_TRUE(h_->db().Exec("UPDATE employees SET is_active = 0 WHERE uuid = '" + gone.uuid + "'"));
  deviceauth::JWTManager other_server;
  std::string foreign_station = *other_server.GenerateToken("acc-1", "inst-1");
  // Taken from the default options, which Short() leaves unchanged for this field.
  const std::size_t limit = server::WebSocketOptions{}.max_frame_bytes;

  struct Case {
    std::string name;
    std::optional<std::string> frame;  // none: nothing is sent
    std::string error;
  };
  // Apart from the cases without a usable auth message, each one has a single defect and is
  // otherwise complete, so the error text points to the check that refused it.
  std::vector<Case> cases{
      {"not JSON", "hello", "auth message required"},
      {"no type", R"({"data":{}})", "auth message required"},
      {"another type", AuthText("hello", station_, doctor.token), "auth message required"},
      {"type in another case", AuthText("Auth", station_, doctor.token), "auth message required"},
      {"data not an object", R"({"type":"auth","data":"tokens"})", "auth message required"},
      {"over the frame limit", PaddedTo(AuthText("auth", station_, doctor.token), limit + 1),
       "auth message required"},
      {"nothing within the first-frame wait", std::nullopt, "auth message required"},
      {"no device token", AuthText("auth", "", doctor.token), "invalid device token"},
      {"another server's station token", AuthText("auth", foreign_station, doctor.token),
       "invalid device token"},
      {"invalid employee token", AuthText("auth", station_, "nope"), "invalid session"},
      {"deactivated employee", AuthText("auth", station_, gone.token), "invalid session"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WsTestClient& ws = Open();
    if (c.frame) {
      ASSERT_TRUE(ws.Send(*c.frame));
    }
    // The reason has to arrive before the connection ends. The end itself comes without a
    // WebSocket close frame, and nothing follows the error.
    EXPECT_EQ(ws.NextJson(), Frame("auth:error", c.error));
    EXPECT_TRUE(ws.WaitEnded());
    EXPECT_FALSE(ws.GotCloseFrame());
    EXPECT_FALSE(ws.Next(10ms));
  }

  // None of them was registered; a first frame at the limit is read whole.
  WsTestClient& ok = Open();
  ASSERT_TRUE(ok.Send(PaddedTo(AuthText("auth", station_, doctor.token), limit)));
  EXPECT_EQ(ok.NextJson(), Json::parse(R"({"type":"auth:ok"})"));
  // A total of 1 also shows that none of the refused sockets was counted.
  EXPECT_EQ(ok.NextJson(), Presence(1));
}

TEST_F(WebSocketTest, NewStationGetsAuthOkThenPresenceWhichOthersGetToo) {
  Make();
  WsTestClient& first = Station("doctor", 1);
  WsTestClient& second = Station("assistant", 2, "samira");
  EXPECT_EQ(first.NextJson(), Presence(2));
  EXPECT_TRUE(Logged("websocket: webSocket client connected: employee=samira, total=2"));
  // The newcomer already got the total with its own greeting and must not receive it twice.
  EXPECT_FALSE(second.Next(50ms));
}

TEST_F(WebSocketTest, RouteBroadcastReachesEverySocketAndDeleteCarriesOnlyTheUuid) {
  Make();
  WsTestClient& first = Station("doctor", 1);
  WsTestClient& second = Station("admin", 2);
  // Takes the second station's presence frame off the queue; otherwise the next read would return
  // it instead of the broadcast. The later tests do this too.
  ASSERT_EQ(first.NextJson(), Presence(2));
  // The caller has no socket of its own, so the broadcast does not depend on the sender being
  // connected.
  Staff caller = h_->Employee("doctor");
  EXPECT_EQ(h_->As("POST", "/api/v1/test/delete-patient", station_, caller.token).status, 204);
  Json expected = Frame("patient:delete", Json{{"uuid", "p-1"}});
  EXPECT_EQ(first.NextJson(), expected);
  EXPECT_EQ(second.NextJson(), expected);
}

TEST_F(WebSocketTest, AlertReachesOnlyItsRoleAndAnEmptyRoleReachesAll) {
  Make();
  WsTestClient& doctor = Station("doctor", 1);
  WsTestClient& assistant = Station("assistant", 2);
  ASSERT_EQ(doctor.NextJson(), Presence(2));
  Staff caller = h_->Employee("admin");
  // Three alerts go out: "assistant", "Assistant" and "". Roles match exactly, so the second
  // reaches nobody here. The assistant gets two frames and the doctor one.
  ASSERT_EQ(h_->As("POST", "/api/v1/test/alert", station_, caller.token, "assistant").status, 204);
  ASSERT_EQ(h_->As("POST", "/api/v1/test/alert", station_, caller.token, "Assistant").status, 204);
  ASSERT_EQ(h_->As("POST", "/api/v1/test/alert", station_, caller.token, "").status, 204);
  Json alert = Frame("call_next_patient", Json{{"room", 2}});
  EXPECT_EQ(assistant.NextJson(), alert);
  EXPECT_EQ(assistant.NextJson(), alert);  // the one for everybody
  EXPECT_FALSE(assistant.Next(50ms));
  EXPECT_EQ(doctor.NextJson(), alert);  // only the one for everybody
  EXPECT_FALSE(doctor.Next(50ms));
}

TEST_F(WebSocketTest, SocketWithoutPongsIsUnregisteredAndPresenceUpdated) {
  Make();
  WsTestClient& answering = Station("doctor", 1);
  Staff silent_staff = h_->Employee("assistant", "karim");
  // This client answers no pings, so its pong wait runs out although it authenticated properly.
  WsTestClient& silent = Open(Mode::kSilent);
  ASSERT_TRUE(silent.Auth(station_, silent_staff.token));
  EXPECT_EQ(answering.NextJson(), Presence(2));
  // The silent socket misses its pongs; the answering one stays through several waits.
  EXPECT_EQ(answering.NextJson(3s), Presence(1));
  EXPECT_TRUE(Logged("websocket: webSocket client disconnected: employee=karim, total=1"));
  // 1500 ms is more than two pong waits of 600 ms, so a socket whose pongs went unnoticed would
  // have ended by now.
  EXPECT_FALSE(answering.Next(1500ms));
  // At one ping each 100 ms far more than five are due; the low bound leaves room for a slow
  // machine.
  EXPECT_GT(answering.Pings(), 5);
  EXPECT_FALSE(answering.WaitEnded(0ms));
}

TEST_F(WebSocketTest, LaterFramesAreDiscardedAndOversizedOnesEndTheSocket) {
  Make();
  WsTestClient& watcher = Station("doctor", 1);
  WsTestClient& talker = Station("doctor", 2);
  ASSERT_EQ(watcher.NextJson(), Presence(2));
  // A second auth message with worthless tokens is neither answered nor punished: only the first
  // frame is examined.
  ASSERT_TRUE(talker.Send(AuthText("auth", "again", "again")));
  // Exactly at the limit and not even JSON, it is still just discarded. One byte more, sent below,
  // ends the socket.
  ASSERT_TRUE(talker.Send(std::string(server::WebSocketOptions{}.max_frame_bytes, 'x')));
  EXPECT_FALSE(talker.Next(200ms));
  ASSERT_TRUE(talker.Send(std::string(server::WebSocketOptions{}.max_frame_bytes + 1, 'x')));
  EXPECT_TRUE(talker.WaitEnded());
  EXPECT_EQ(watcher.NextJson(), Presence(1));
}

TEST_F(WebSocketTest, UpgradedSocketsOutliveAStopOfTheListeners) {
  Make();
  WsTestClient& kept = Station("doctor", 1);
  Staff admin = h_->Employee("admin");
  // Needs the admin's token, since an administrator exists by now.
  ASSERT_TRUE(h_->manager().StopServer(admin.token));
  EXPECT_EQ(CountListeners(kServerPort), 0);
  // Read after the stop, so the pings counted from here were sent while no listener was open.
  int pings = kept.Pings();
  EXPECT_FALSE(kept.WaitEnded(1500ms));  // beyond the pong wait: its pings went on
  EXPECT_GT(kept.Pings(), pings + 5);
  ASSERT_TRUE(h_->Start("127.0.0.1"));
  // The new station sees a total of 2 only if the kept socket is still registered after the
  // restart.
  Station("admin", 2);
  EXPECT_EQ(kept.NextJson(), Presence(2));
}

TEST_F(WebSocketTest, PlainRequestIsAnsweredByTheUpgradeItself) {
  Make();
  // No token is sent, yet the answer is 400 and not 401: this route does not ask for the station
  // header, as the tokens come in the first frame.
  Response r = h_->Call("GET", "/api/v1/ws");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(h_->Call("GET", "/health").status, 200);
}

}  // namespace
}  // namespace norvessa::testing
