// The station's socket against the real clinic server on loopback, in this test's own
// network namespace.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

#include "core/base/log.h"
#include "core/base/random.h"
#include "modules/wsclient/ws_client.h"
#include "tests/server/harness.h"

namespace norvessa::wsclient {
namespace {

using namespace std::chrono_literals;
using norvessa::testing::ServerHarness;

struct Emitted {
  std::string event;
  std::vector<std::string> args;
  bool operator==(const Emitted&) const = default;
};

class RecordingEvents final : public EventContext {
 public:
  void Emit(std::string_view event, const std::vector<std::string>& args) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(event), args});
    cv_.notify_all();
  }
  // The events once there are at least `n`, or what came within `wait`.
  std::vector<Emitted> Await(std::size_t n, std::chrono::milliseconds wait = 5s) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, wait, [&] { return events_.size() >= n; });
    return events_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Emitted> events_;
};

Emitted Message(const std::string& frame) { return {"ws:message", {frame}}; }
const Emitted kClose{"ws:close", {}};
const std::string kAuthOk = R"({"type":"auth:ok"})";
std::string Presence(int n) {
  return fmt::format(R"({{"type":"presence:count","data":{{"count":{}}}}})", n);
}

std::string CertSha256(const std::filesystem::path& pem) {
  FILE* f = std::fopen(pem.c_str(), "r");
  if (f == nullptr) return {};
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (cert == nullptr) return {};
  unsigned char* der = nullptr;
  int len = i2d_X509(cert, &der);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(der, static_cast<std::size_t>(len), digest, &size, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  X509_free(cert);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

class WSClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << testing::PrivateNetworkProblem();
    }
    prev_sink_ = log::SetSink([this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override {
    app_.reset();
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  void MakeServer(server::WebSocketOptions ws = {}) {
    ServerHarness::Options options;
    options.websocket = ws;
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    pin_ = CertSha256(h_->data_dir() / "server.crt");
    ASSERT_EQ(pin_.size(), 64u);
  }

  // A client whose only pinned address is the harness's, with the right certificate.
  void MakeApp(Options options = {}) {
    if (!options.origin_allowed) {
      options.origin_allowed = [this](const std::string& url) {
        std::lock_guard lock(log_mu_);
        checked_urls_.push_back(url);
        return url.starts_with("wss://127.0.0.1:");
      };
    }
    if (!options.pinned_cert_sha256) {
      options.pinned_cert_sha256 =
          [this](const std::string& address) -> std::optional<std::string> {
        if (address == kAddress) return pin_;
        return std::nullopt;
      };
    }
    app_ = WSClientApp::NewWSClientApp(std::move(options));
    app_->Startup(events_);
  }

  std::string AuthFrame() {
    testing::Staff doctor = h_->Employee("doctor");
    return Json{{"type", "auth"},
                {"data", {{"deviceToken", h_->StationToken()}, {"employeeToken", doctor.token}}}}
        .dump();
  }

  // Connected and authenticated: the first two events checked.
  void ConnectAndAuth() {
    ASSERT_TRUE(app_->WSConnect(kAddress));
    ASSERT_TRUE(app_->WSSend(AuthFrame()));
    ASSERT_EQ(events_->Await(2), (std::vector<Emitted>{Message(kAuthOk), Message(Presence(1))}));
  }

  bool ServerSawUpgrade() {
    std::lock_guard lock(log_mu_);
    return std::any_of(log_.begin(), log_.end(), [](const std::string& l) {
      return l.starts_with("server: GET /api/v1/ws");
    });
  }

  const std::string kAddress = "127.0.0.1:" + std::to_string(testing::kServerPort);
  std::unique_ptr<ServerHarness> h_;
  std::string pin_;
  std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
  std::unique_ptr<WSClientApp> app_;
  log::Sink prev_sink_;
  std::mutex log_mu_;
  std::vector<std::string> log_;
  std::vector<std::string> checked_urls_;
};

TEST_F(WSClientTest, SendBeforeAnyConnect) {
  MakeApp();
  auto st = app_->WSSend("{}");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "no active sync connection");
}

TEST_F(WSClientTest, DestinationCheckedOnTheWholeUrlFirst) {
  MakeApp();
  auto st = app_->WSConnect("10.0.0.9:14678");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "destination is not an allowed origin: 10.0.0.9:14678");
  EXPECT_EQ(checked_urls_, std::vector<std::string>{"wss://10.0.0.9:14678/api/v1/ws"});
}

TEST_F(WSClientTest, FramesBecomeMessageEvents) {
  MakeServer();
  MakeApp();
  ConnectAndAuth();
  EXPECT_EQ(checked_urls_, std::vector<std::string>{"wss://" + kAddress + "/api/v1/ws"});
}

TEST_F(WSClientTest, OnlyThePinnedCertificateIsAccepted) {
  MakeServer();
  struct Case {
    std::string name;
    std::optional<std::string> pin;
    std::string error;
  };
  std::string other = pin_;
  other[0] = other[0] == '0' ? '1' : '0';
  std::vector<Case> cases{
      {"no record", std::nullopt, "tls: no certificate is recorded for " + kAddress},
      {"another certificate", other,
       "tls: the certificate of " + kAddress +
           " is not the one accepted when this station paired with it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.pinned_cert_sha256 = [&](const std::string&) { return c.pin; };
    MakeApp(std::move(options));
    auto st = app_->WSConnect(kAddress);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, c.error);
    EXPECT_EQ(app_->WSSend("{}").error().message, "no active sync connection");
  }
  EXPECT_FALSE(ServerSawUpgrade());  // refused before a request was sent
  MakeApp();
  EXPECT_TRUE(app_->WSConnect(kAddress));
}

TEST_F(WSClientTest, LaterConnectSupersedesOneStillDialling) {
  MakeServer();
  std::promise<void> second_done;
  auto second_done_future = second_done.get_future().share();
  std::atomic<int> lookups{0};
  Options options;
  options.pinned_cert_sha256 = [&](const std::string&) -> std::optional<std::string> {
    // The first attempt dials only after the second has connected.
    if (lookups.fetch_add(1) == 0) second_done_future.wait();
    return pin_;
  };
  MakeApp(std::move(options));
  auto first = std::async(std::launch::async, [&] { return app_->WSConnect(kAddress); });
  ASSERT_TRUE(testing::WaitFor([&] { return lookups.load() == 1; }, 5s));
  ASSERT_TRUE(app_->WSConnect(kAddress));
  second_done.set_value();
  Status first_result = first.get();
  ASSERT_FALSE(first_result);
  EXPECT_EQ(first_result.error().message, "connection attempt superseded");

  ASSERT_TRUE(app_->WSSend(AuthFrame()));
  EXPECT_EQ(events_->Await(2), (std::vector<Emitted>{Message(kAuthOk), Message(Presence(1))}));
  EXPECT_EQ(events_->Await(3, 300ms).size(), 2u);
}

TEST_F(WSClientTest, DisconnectEmitsNoClose) {
  MakeServer();
  MakeApp();
  ConnectAndAuth();
  app_->WSDisconnect();
  EXPECT_EQ(events_->Await(3, 500ms).size(), 2u);
  EXPECT_EQ(app_->WSSend("{}").error().message, "no active sync connection");
}

TEST_F(WSClientTest, ServerDropEmitsOneClose) {
  MakeServer();
  MakeApp();
  ConnectAndAuth();
  h_.reset();
  EXPECT_EQ(events_->Await(3).back(), kClose);
  EXPECT_EQ(events_->Await(4, 300ms).size(), 3u);
  EXPECT_FALSE(app_->WSSend("{}"));
}

TEST_F(WSClientTest, SocketEndsWithoutPingsWithinTheReadWait) {
  server::WebSocketOptions quiet;
  quiet.ping_period = std::chrono::milliseconds(10'000);
  MakeServer(quiet);
  Options options;
  options.read_wait = 300ms;
  MakeApp(std::move(options));
  ConnectAndAuth();
  EXPECT_EQ(events_->Await(3, 3s).back(), kClose);
}

TEST_F(WSClientTest, ServerPingsKeepTheSocket) {
  server::WebSocketOptions chatty;
  chatty.ping_period = 50ms;
  MakeServer(chatty);
  Options options;
  options.read_wait = 300ms;
  MakeApp(std::move(options));
  ConnectAndAuth();
  EXPECT_EQ(events_->Await(3, 1s).size(), 2u);
}

}  // namespace
}  // namespace norvessa::wsclient
