// The clinic server through real HTTPS on loopback, each test in its own network namespace.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/middleware/middleware.h"
#include "tests/server/harness.h"

namespace norvessa::testing {
namespace {

// Routes a domain would register: the login path, an ordinary route, one that throws,
// one behind a role guard and one behind a failure limiter on a fake clock.
struct TestRoutes {
  // The limiter below reads its time from this clock, so a test moves through the 60 s window with
  // Advance instead of sleeping. It has to stay declared before `limiter`: members are initialized
  // in declaration order, and the limiter's initializer uses it.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(TimePoint{std::chrono::hours(1)});
  // LoginFailureLimiter depends on both numbers: it sends exactly five failures and then moves the
  // clock by 61 s, just past the window.
  std::shared_ptr<middleware::IPRateLimiter> limiter =
      middleware::NewIPRateLimiter(5, std::chrono::seconds(60), clock);

  // The lambda captures `this` and reads `limiter` when the server registers its routes, so this
  // object must still exist then. The fixture holds it as a member for that reason. The handlers
  // capture nothing.
  server::RouteRegistrar Registrar() {
    return [this](http::RouterGroup& api, database::Pool&, broadcast::Broadcaster&) {
      auto auth = api.Group("/auth");
      // The body alone decides the status: "right" gives 200, anything else 400, which the limiter
      // in front counts as a failure. Both answers carry the same failure body, so a test can tell
      // them apart by status only.
      auth.POST("/login", {middleware::RateLimitFailures(limiter), [](http::Context& c) {
                             c.JSON(c.request().body == "right" ? 200 : 400,
                                    http::FailureBody("Invalid credentials"));
                           }});
      // Answers with the role attached to this request, which is how a test sees whether a change
      // to the employee's row has taken effect.
      auth.GET("/me", {[](http::Context& c) {
                 auto [e, found] = middleware::GetEmployee(c);
                 c.JSON(200, Json{{"success", found}, {"data", e.Role}});
               }});
      // The exception leaves the handler, so the 500 the test expects has to come from the code
      // around it.
      api.GET("/boom", {[](http::Context&) -> void { throw std::runtime_error("boom"); }});
      // The 204 can only come from the handler, so it shows that the guard let the request
      // through; a wrong role gets 403 before that.
      api.GET("/admin-only",
              {middleware::RequireRole({"admin"}), [](http::Context& c) { c.Status(204); }});
      api.POST("/echo-size", {[](http::Context& c) {
                 c.JSON(200, Json{{"size", c.request().body.size()}});
               }});
      // Same handler as /echo-size. Only the path differs, so when a 14 MiB body passes here and
      // is refused there, the path is what chose the body limit.
      api.POST("/test/import", {[](http::Context& c) {
                 c.JSON(200, Json{{"size", c.request().body.size()}});
               }});
    };
  }
};

// SetUp starts no server: each test calls Make, or Make with its own options, once it knows what
// it needs. Log lines are collected from SetUp until TearDown.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the sink is not replaced and `prev_sink_` stays empty.
    // TearDown still runs after a skip and has to cope with that.
    if (!PrivateNetworkProblem().empty()) GTEST_SKIP() << PrivateNetworkProblem();
    prev_sink_ = log::SetSink([this](std::string_view line) {
      // Lines may arrive from the server's threads while the test thread copies them in Log().
      std::lock_guard lock(log_mu_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override {
    // The server goes first: its threads may log until they end, and the sink writes into this
    // object's members. The old sink must be back before those members are destroyed.
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }
  void Make(ServerHarness::Options options = {}) {
    // Fills in the standard routes only when the test has not brought its own.
    if (!options.register_routes) options.register_routes = routes_.Registrar();
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
  }
  // Returns a copy, so a test can walk through the lines without holding the lock while the server
  // goes on logging.
  std::vector<std::string> Log() {
    std::lock_guard lock(log_mu_);
    return log_;
  }

  TestRoutes routes_;
  std::unique_ptr<ServerHarness> h_;
  log::Sink prev_sink_;
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

TEST_F(ServerTest, OwnRoutesAnswerWithoutOrWithTheStationToken) {
  Make();
  auto health = h_->Call("GET", "/health");
  EXPECT_EQ(health.status, 200);
  Json hj = health.json();
  EXPECT_EQ(hj["success"], true);
  EXPECT_EQ(hj["data"]["status"], "healthy");
  EXPECT_EQ(hj["data"]["version"], "1.0.17");
  // The id in the answer has to be the one the manager reports, so both must come from the same
  // source.
  EXPECT_EQ(hj["data"]["server_id"], *h_->manager().GetServerID());
  EXPECT_EQ(h_->Call("GET", "/ping").body, R"({"success":true,"data":"pong"})");

  // The two ids put into the token come back in the body, and no employee token is needed.
  // Comparing the whole text also fixes the order of the keys and rules out extra fields.
  auto who = h_->As("GET", "/api/v1/whoami", h_->StationToken("acc-9", "inst-9"), "");
  EXPECT_EQ(who.status, 200);
  EXPECT_EQ(who.body,
            R"({"success":true,"data":{"account_id":"acc-9","installation_id":"inst-9"}})");
}

// Station header forms against each class of route.
TEST_F(ServerTest, HeaderMatrix) {
  Make();
  std::string station = h_->StationToken();
  std::string employee = h_->Employee("doctor").token;
  struct Form {
    const char* name;
    std::string header;  // empty: no header
    bool valid;
  };
  // The prefix is case-sensitive: a bare token and "Bearer " pass, while "bearer " is refused as
  // an invalid token and not as a missing header.
  std::vector<Form> station_forms = {{"none", "", false},
                                     {"bare", "Authorization: " + station, true},
                                     {"Bearer", "Authorization: Bearer " + station, true},
                                     {"bearer", "Authorization: bearer " + station, false}};
  std::vector<Form> employee_forms = {{"none", "", false},
                                      {"bare", "X-USER-TOKEN: " + employee, true},
                                      {"Bearer", "X-USER-TOKEN: Bearer " + employee, true},
                                      {"bearer", "X-USER-TOKEN: bearer " + employee, false}};
  // `station` and `employee` say which credentials the route demands. A credential it does not
  // demand must not matter, even an invalid one: /health answers 200 in all 16 of its rows.
  struct RouteClass {
    const char* method;
    const char* path;
    bool station;
    bool employee;
    int ok_status;
  } classes[] = {
      {"GET", "/health", false, false, 200},
      {"GET", "/api/v1/whoami", true, false, 200},
      {"POST", "/api/v1/auth/login", true, false, 200},
      {"GET", "/api/v1/auth/me", true, true, 200},
  };
  for (const auto& rc : classes) {
    for (const auto& s : station_forms) {
      for (const auto& e : employee_forms) {
        SCOPED_TRACE(std::string(rc.path) + " station=" + s.name + " employee=" + e.name);
        std::vector<std::string> headers;
        if (!s.header.empty()) headers.push_back(s.header);
        if (!e.header.empty()) headers.push_back(e.header);
        // The login rows need "right". Eight of them pass the station check, so with a failing
        // body the limiter would answer the last three with 429 instead of the expected status.
        // The std::string makes the comparison one of text, not of pointers.
        auto r =
            h_->Call(rc.method, rc.path, headers, rc.method == std::string("POST") ? "right" : "");
        std::string want_error;
        int want = rc.ok_status;
        // The branches follow the order in which the server checks: station before employee,
        // missing before invalid. For /auth/me with "bearer" as station form and no employee
        // header, the answer is therefore "Invalid or expired token" and not "Employee
        // authentication required".
        if (rc.station && s.header.empty()) {
          want = 401, want_error = "Authorization header required";
        } else if (rc.station && !s.valid) {
          want = 401, want_error = "Invalid or expired token";
        } else if (rc.employee && e.header.empty()) {
          want = 401, want_error = "Employee authentication required";
        } else if (rc.employee && !e.valid) {
          want = 401, want_error = "Invalid or expired session";
        }
        EXPECT_EQ(r.status, want) << r.body;
        // Only refusals share one body format; the successful bodies differ by route and are left
        // to other tests.
        if (!want_error.empty()) {
          EXPECT_EQ(r.body, http::FailureBody(want_error).dump());
        }
      }
    }
  }
}

TEST_F(ServerTest, PreflightAndCrossOriginHeaders) {
  Make();
  // No such route exists and no token is sent, yet the answer is 204: a preflight is answered
  // before routing and authentication. Browsers send preflights without credentials, so a 401 here
  // would block the real request.
  auto allowed = h_->Call("OPTIONS", "/api/v1/anything", {"Origin: http://localhost:3000"});
  EXPECT_EQ(allowed.status, 204);
  EXPECT_EQ(allowed.body, "");
  EXPECT_EQ(allowed.Header("access-control-allow-origin"), "http://localhost:3000");
  EXPECT_EQ(allowed.Header("access-control-allow-credentials"), "true");
  EXPECT_EQ(allowed.Header("vary"), "Origin");
  EXPECT_EQ(allowed.Header("access-control-allow-methods"),
            "POST, OPTIONS, GET, PUT, DELETE, PATCH");

  // An origin that is not allowed gets the same 204 but no allow-origin header, and that absence
  // is what makes a browser withhold the response from the page. The allow-headers list is sent
  // either way.
  auto other = h_->Call("OPTIONS", "/health", {"Origin: http://evil.example"});
  EXPECT_EQ(other.status, 204);
  EXPECT_EQ(other.Header("access-control-allow-origin"), "");
  EXPECT_EQ(other.Header("vary"), "");
  EXPECT_NE(other.Header("access-control-allow-headers"), "");

  // The header is needed on the real answer too, since a browser checks it there again after the
  // preflight.
  auto get = h_->Call("GET", "/ping", {"Origin: http://localhost:5173"});
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.Header("access-control-allow-origin"), "http://localhost:5173");
}

TEST_F(ServerTest, UnmatchedThrowingAndOversizedRequests) {
  Make();
  std::string station = h_->StationToken();
  std::string admin = h_->Employee("admin").token;
  EXPECT_EQ(h_->Call("GET", "/nowhere").status, 404);
  // A trailing slash makes it another path; there is no redirect to /ping.
  EXPECT_EQ(h_->Call("GET", "/ping/").status, 404);
  // Absent until its issue builds it.
  EXPECT_EQ(h_->Call("GET", "/images/a.jpg", {"Authorization: " + station}).status, 404);

  EXPECT_EQ(h_->As("GET", "/api/v1/boom", station, admin).status, 500);
  EXPECT_EQ(h_->Call("GET", "/ping").status, 200);  // the server goes on

  // 17 MiB is above the limit for uploads as well as the one for JSON routes.
  std::string big(17 * 1024 * 1024, 'x');
  auto too_large = h_->As("POST", "/api/v1/echo-size", station, admin, big);
  EXPECT_EQ(too_large.status, 413);
  EXPECT_EQ(too_large.body, R"({"success":false,"error":"request body too large"})");
  // An upload-sized body fits the import and image routes only: 10 MiB as base64 is about
  // 13.4 MiB, while a JSON route takes 1 MiB.
  std::string upload(14 * 1024 * 1024, 'x');
  // The same 14 MiB goes to both kinds of route with the same tokens, so only the limit chosen by
  // path can explain the different answers.
  EXPECT_EQ(h_->As("POST", "/api/v1/echo-size", station, admin, upload).status, 413);
  auto fits = h_->As("POST", "/api/v1/test/import", station, admin, upload);
  EXPECT_EQ(fits.status, 200);
  EXPECT_EQ(fits.json()["size"], upload.size());
}

TEST_F(ServerTest, EmployeeRowIsReadOnEveryRequest) {
  Make();
  std::string station = h_->StationToken();
  // This one token serves the whole test. Since only the database row changes below, the different
  // answers show that role and active flag are read from the row and not from the token.
  Staff doctor = h_->Employee("doctor");
  EXPECT_EQ(h_->As("GET", "/api/v1/auth/me", station, doctor.token).json()["data"], "doctor");
  EXPECT_EQ(h_->As("GET", "/api/v1/admin-only", station, doctor.token).status, 403);
  ASSERT_TRUE(
      h_->db().Exec("UPDATE employees SET role_id = (SELECT id FROM roles WHERE name = 'admin')"));
  EXPECT_EQ(h_->As("GET", "/api/v1/admin-only", station, doctor.token).status, 204);
  // With the row inactive, the unchanged token is treated like an expired session: 401, not 403.
  ASSERT_TRUE(h_->db().Exec("UPDATE employees SET is_active = 0"));
  auto r = h_->As("GET", "/api/v1/auth/me", station, doctor.token);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, R"({"success":false,"error":"Invalid or expired session"})");
}

TEST_F(ServerTest, LoginFailureLimiter) {
  Make();
  std::string station = h_->StationToken();
  // Each of the five failures still reaches the handler and gets its 400; the limit takes effect
  // from the sixth request on.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(h_->As("POST", "/api/v1/auth/login", station, "", "wrong").status, 400);
  }
  // The body would be accepted, so the 429 shows that the limiter decides before the handler runs.
  auto refused = h_->As("POST", "/api/v1/auth/login", station, "", "right");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(
      refused.body,
      R"({"success":false,"error":"Too many attempts. Please wait a moment and try again."})");
  // 61 s puts all five failures outside the 60 s window.
  routes_.clock->Advance(std::chrono::seconds(61));
  EXPECT_EQ(h_->As("POST", "/api/v1/auth/login", station, "", "right").status, 200);
}

TEST_F(ServerTest, StationTokensBelongToThisProcess) {
  Make();
  std::string token = h_->StationToken();
  EXPECT_EQ(h_->As("GET", "/api/v1/whoami", token, "").status, 200);
  deviceauth::JWTManager restarted_program;  // a new process draws a new secret
  // The token is well formed and not expired; it fails only because it was signed with the other
  // manager's secret.
  auto other = h_->As("GET", "/api/v1/whoami", *restarted_program.GenerateToken("acc-1", "i"), "");
  EXPECT_EQ(other.status, 401);
  EXPECT_EQ(other.json()["error"], "Invalid or expired token");

  // A restart of the server alone keeps them.
  ASSERT_TRUE(h_->manager().RestartServer("", kServerPort, "127.0.0.1"));
  // A successful return from RestartServer is not taken to mean that the server is up again, so
  // the test waits for the running state before it calls.
  ASSERT_TRUE(WaitFor([&] { return *h_->manager().IsServerRunning(); }, std::chrono::seconds(5)));
  EXPECT_EQ(h_->As("GET", "/api/v1/whoami", token, "").status, 200);
}

TEST_F(ServerTest, RequestLogCutsQueriesAndNeverLogsTokensOrBodies) {
  Make();
  std::string station = h_->StationToken();
  std::string employee = h_->Employee("admin").token;
  // Each text to look for travels by its own way: the name in the query, the secret in the body
  // and the two tokens in their headers.
  h_->As("POST", "/api/v1/echo-size?search=Amina", station, employee, "patient-secret-body");
  bool found = false;
  for (const auto& line : Log()) {
    EXPECT_EQ(line.find("Amina"), std::string::npos) << line;
    EXPECT_EQ(line.find("patient-secret-body"), std::string::npos) << line;
    EXPECT_EQ(line.find(station), std::string::npos) << line;
    EXPECT_EQ(line.find(employee), std::string::npos) << line;
    // Without this flag the test would pass on an empty log. The status follows the path directly,
    // so the match also shows that the query was cut off, not masked.
    if (line.find("POST /api/v1/echo-size 200") != std::string::npos) found = true;
  }
  EXPECT_TRUE(found);
}

// ---- lifecycle ----

TEST_F(ServerTest, SecondStartReturnsTheSameInformation) {
  Make();
  auto first = h_->manager().GetServerInfo();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Status, "running");
  EXPECT_TRUE(first->IsRunning);
  EXPECT_TRUE(first->StartTime.has_value());
  // Port and host differ from the running server's and have to be ignored: the call succeeds,
  // returns the first start's information and opens nothing on 9999.
  auto second = h_->manager().StartServer(9999, "127.0.0.9");
  ASSERT_TRUE(second);
  EXPECT_EQ(jsonrec::ToJson(*second), jsonrec::ToJson(*first));
  EXPECT_EQ(CountListeners(9999), 0);
}

TEST_F(ServerTest, HostLoopbackOpensOneListenerOtherHostsTwo) {
  Make();
  EXPECT_EQ(CountListeners(kServerPort), 1);
  ASSERT_TRUE(h_->manager().StopServer(""));
  EXPECT_EQ(CountListeners(kServerPort), 0);
  auto info = h_->manager().GetServerInfo();
  EXPECT_EQ(info->Status, "stopped");
  EXPECT_FALSE(info->StartTime.has_value());
  ASSERT_TRUE(h_->Start("127.0.0.2"));
  EXPECT_EQ(CountListeners(kServerPort), 2);
  EXPECT_EQ(h_->Call("GET", "/ping").status, 200);  // through the loopback listener
}

TEST_F(ServerTest, BusyLoopbackPortFailsTheStartWithoutLeftovers) {
  ServerHarness::Options options;
  // The server must not start yet, since the test has to occupy the port first.
  options.start = false;
  Make(options);
  int busy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Connections the earlier tests' server closed may linger on the port; a listener still
  // keeps the server from binding it.
  int reuse = 1;
  ::setsockopt(busy, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kServerPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(busy, 4), 0);

  auto failed = h_->manager().StartServer(kServerPort, "127.0.0.2");
  ASSERT_FALSE(failed);
  // rfind with position 0 tests for a prefix, which leaves open the system's own error text after
  // the colon.
  EXPECT_EQ(failed.error().message.rfind("failed to bind 127.0.0.1:14678: ", 0), 0u)
      << failed.error().message;
  EXPECT_EQ(*h_->manager().GetServerStatus(), "error");
  EXPECT_EQ(CountListeners(kServerPort), 1);  // only the one holding the port
  auto info = h_->manager().GetServerInfo();
  // The information keeps the port and host that were asked for, although the start failed.
  EXPECT_EQ(info->Port, kServerPort);
  EXPECT_EQ(info->Host, "127.0.0.2");

  ::close(busy);
  // The same manager has to recover from its error state once the port is free.
  ASSERT_TRUE(h_->Start("127.0.0.2"));
  EXPECT_EQ(CountListeners(kServerPort), 2);
}

TEST_F(ServerTest, NeverStartedServerReportsDefaults) {
  ServerHarness::Options options;
  options.start = false;
  Make(options);
  auto info = h_->manager().GetServerInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Status, "stopped");
  EXPECT_EQ(info->Port, 8080);
  EXPECT_EQ(info->Host, "");
  EXPECT_FALSE(info->StartTime);
  EXPECT_FALSE(info->IsRunning);
  EXPECT_EQ(info->Address, "127.0.0.1:8080");  // no route out of this namespace
  EXPECT_TRUE(h_->manager().StopServer(""));   // nothing to stop
  // Two calls must agree: the id is kept, not drawn anew each time.
  EXPECT_EQ(*h_->manager().GetServerID(), *h_->manager().GetServerID());
  EXPECT_EQ(h_->manager().GetServerID()->size(), 32u);
}

TEST_F(ServerTest, CertificateReusedAcrossStartsAndRegeneratedWithoutItsKey) {
  Make();
  auto cert = h_->data_dir() / "server.crt";
  std::string first = *ReadFile(cert);
  ASSERT_TRUE(h_->manager().RestartServer("", kServerPort, "127.0.0.1"));
  ASSERT_TRUE(WaitFor([&] { return *h_->manager().IsServerRunning(); }, std::chrono::seconds(5)));
  // An unchanged file means the restart reused the certificate, so clients that already trust it
  // can go on.
  EXPECT_EQ(*ReadFile(cert), first);

  // A certificate is of no use without its private key, so the next start has to replace it
  // although server.crt is still there.
  std::filesystem::remove(h_->data_dir() / "server.key");
  ASSERT_TRUE(h_->manager().RestartServer("", kServerPort, "127.0.0.1"));
  ASSERT_TRUE(WaitFor([&] { return *h_->manager().IsServerRunning(); }, std::chrono::seconds(5)));
  EXPECT_NE(*ReadFile(cert), first);
  EXPECT_EQ(h_->Call("GET", "/ping").status, 200);  // the client now trusts the new one
}

TEST_F(ServerTest, AdminGateOfStopAndRestart) {
  Make();
  // Before the first administrator exists, anyone may stop.
  ASSERT_TRUE(h_->manager().StopServer(""));
  // Started again because the refused cases below expect to find a running server.
  ASSERT_TRUE(h_->Start("127.0.0.1"));

  // From here on an administrator exists, so the empty token that was accepted above is refused.
  Staff admin = h_->Employee("admin");
  Staff manager = h_->Employee("manager");
  struct Case {
    const char* name;
    std::string token;
    const char* error;  // nullptr: passes
  } cases[] = {
      {"empty", "", "employee authentication required"},
      {"garbage", "not-a-token", "employee authentication required"},
      {"manager", manager.token, "admin role required"},
      {"admin", admin.token, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The admin case has to stay last, as it is the one that really stops the server. Its restart
    // then runs from the stopped state, while the refused cases must leave the status at
    // "running".
    auto stop = h_->manager().StopServer(c.token);
    auto restart = h_->manager().RestartServer(c.token, kServerPort, "127.0.0.1");
    if (c.error == nullptr) {
      EXPECT_TRUE(stop);
      EXPECT_TRUE(restart);
    } else {
      ASSERT_FALSE(stop);
      EXPECT_EQ(stop.error().message, c.error);
      ASSERT_FALSE(restart);
      EXPECT_EQ(restart.error().message, c.error);
      EXPECT_EQ(*h_->manager().GetServerStatus(), "running");  // nothing else happened
    }
  }
}

TEST_F(ServerTest, StopEndsStatusAndListenersAndLogs) {
  Make();
  ASSERT_TRUE(h_->manager().StopServer(""));
  EXPECT_EQ(*h_->manager().GetServerStatus(), "stopped");
  // -1 is what Call reports when no HTTP answer came at all.
  EXPECT_EQ(h_->Call("GET", "/ping").status, -1);
  auto log = Log();
  // Compares whole lines, so a longer line that merely contains the text does not count.
  auto has = [&](std::string_view text) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l == text; });
  };
  EXPECT_TRUE(has("server: server starting on 127.0.0.1:14678"));
  EXPECT_TRUE(has("server: stopping server..."));
  EXPECT_TRUE(has("server: server stopped"));
}


// One keep-alive HTTPS connection of its own, apart from the harness's.
class OwnConnection {
 public:
  // `ca` is the path of a certificate file, not its contents. No connection is opened here; the
  // first Ping does that.
  explicit OwnConnection(std::string ca) : ca_(std::move(ca)), curl_(curl_easy_init()) {}
  ~OwnConnection() { curl_easy_cleanup(curl_); }
  // The destructor frees the handle, so a copy would free it twice.
  OwnConnection(const OwnConnection&) = delete;
  OwnConnection& operator=(const OwnConnection&) = delete;

  // The status of GET /ping (-1 when the request fails) and whether it needed a new
  // connection.
  std::pair<long, bool> Ping() {
    curl_easy_setopt(curl_, CURLOPT_URL, "https://127.0.0.1:14678/ping");
    curl_easy_setopt(curl_, CURLOPT_CAINFO, ca_.c_str());
    // Ignores any proxy set in the environment, which could not reach this loopback server.
    curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 20L);
    // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
    // needs. The body is thrown away, but the full size must be returned: libcurl treats any other
    // count as a write error and aborts the transfer.
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t n,
                                                       void*) { return size * n; });
    if (curl_easy_perform(curl_) != CURLE_OK) return {-1, true};
    long status = 0, connects = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    // Counts the connections opened for the last transfer only, so 0 means that the kept one was
    // reused.
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &connects);
    return {status, connects > 0};
  }

 private:
  std::string ca_;
  CURL* curl_;
};

// Connections are spread over the I/O threads: more of them than there are threads, all
// busy at once, each kept alive; a stop then closes the idle ones on every thread instead
// of waiting out its limit.
TEST_F(ServerTest, ManyConnectionsAtOnceAreServedAndAStopClosesEveryIdleOne) {
  Make();
  const std::string ca = (h_->data_dir() / "server.crt").string();
  constexpr int kConnections = 20;
  constexpr int kRequests = 25;
  std::vector<std::unique_ptr<OwnConnection>> conns;
  for (int i = 0; i < kConnections; ++i) conns.push_back(std::make_unique<OwnConnection>(ca));
  std::atomic<int> answered{0}, reconnected{0};
  {
    // Leaving this block joins the threads, so the counters are final when they are read below.
    std::vector<std::jthread> clients;
    for (auto& conn : conns) {
      // Each thread gets its own copy of the pointer, because `conn` names another element on the
      // next turn of the loop. It also gives each handle to a single thread, as libcurl requires.
      clients.emplace_back([&, c = conn.get()] {
        for (int r = 0; r < kRequests; ++r) {
          auto [status, fresh] = c->Ping();
          if (status == 200) ++answered;
          // The first request has to open a connection; only a new one after that means the server
          // dropped it.
          if (fresh && r > 0) ++reconnected;
        }
      });
    }
  }
  EXPECT_EQ(answered.load(), kConnections * kRequests);
  EXPECT_EQ(reconnected.load(), 0);  // every connection was kept for all its requests

  const auto begin = std::chrono::steady_clock::now();
  auto stopped = h_->manager().StopServer("");
  EXPECT_TRUE(stopped) << stopped.error().message;
  // The connections are still open and idle at this point, so a stop that waited for clients to
  // leave would exceed the 5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  // Fails for two reasons together: the kept connection is closed, and no listener is left to take
  // a new one.
  for (auto& conn : conns) EXPECT_EQ(conn->Ping().first, -1);
}

}  // namespace
}  // namespace norvessa::testing
