// Station pairing through real HTTPS on loopback: the server station and two stations,
// each with its own data folder, secrets store and device identity.

#include <gtest/gtest.h>

#include <mutex>

#include "core/base/files.h"
#include "core/base/log.h"
#include "modules/api/client.h"
#include "modules/deviceauth/pairing_transport.h"
#include "modules/httpclient/client.h"
#include "modules/httpserver/tls.h"
#include "tests/server/harness.h"

namespace norvessa::testing {
namespace {
namespace fs = std::filesystem;
using deviceauth::HandshakePayload;
using deviceauth::PairingAnswer;

// The port is the harness's default, and certificate records are looked up under this exact
// string, so pairing and lookups must use the same spelling.
const std::string kAddress = "127.0.0.1:" + std::to_string(kServerPort);

// The real network side of pairing, with hooks that play an attacker in front of it.
class TestTransport : public deviceauth::PairingTransport {
 public:
  explicit TestTransport(std::shared_ptr<deviceauth::CertPins> pins)
      : pins_(pins), real_(api::NewAPIClient(pins), std::move(pins)) {}

  Result<PairingAnswer> PostJSON(const std::string& url, const Json& json) override {
    std::string body = json.dump();
    // The hook works on the serialized text and its result is what gets recorded, so LastBody
    // shows what was sent and not what the manager built.
    std::string sent = rewrite_body ? rewrite_body(body) : body;
    {
      // Held only for the append; the hooks and the network call run without the lock.
      std::lock_guard lock(mu_);
      bodies_.push_back(sent);
    }
    // This hook replaces the whole exchange: nothing reaches the network, and shown_certificate is
    // not applied.
    if (answer_with) return answer_with(sent);
    // The text is parsed again because the transport takes Json, so rewrite_body has to return
    // valid JSON.
    auto answer = real_.PostJSON(url, Json::parse(sent));
    // Only the certificate reported to the manager changes. The request has already gone to the
    // real server and its reply is left as it came.
    if (answer && shown_certificate) answer->CertificateDER = *shown_certificate;
    return answer;
  }
  Status RecordCertificate(const std::string& address, std::string_view der) override {
    return real_.RecordCertificate(address, der);
  }

  // Empty when no certificate is recorded for the address, which is how tests see that a refused
  // pairing left nothing behind.
  std::optional<std::string> Recorded(const std::string& address) { return pins_->Lookup(address); }
  std::string LastBody() {
    std::lock_guard lock(mu_);
    // "" means that PostJSON was never called, since each call records its body before anything
    // else can fail.
    return bodies_.empty() ? std::string() : bodies_.back();
  }

  std::function<std::string(const std::string&)> rewrite_body;
  std::optional<std::string> shown_certificate;  // a man in the middle's own certificate
  // Another server answers instead of the one at the address.
  std::function<PairingAnswer(const std::string&)> answer_with;

 private:
  std::shared_ptr<deviceauth::CertPins> pins_;
  deviceauth::HttpPairingTransport real_;
  std::mutex mu_;
  std::vector<std::string> bodies_;
};

// Station clocks and the server clock all start here and move only when a test moves them, so by
// default they are exactly in step.
const TimePoint kNow{std::chrono::seconds(1'800'000'000)};

struct Device {
  fs::path dir;
  std::shared_ptr<storage::CredentialsProvider> credentials;
  // Each device has its own clock, so a test can shift one station while the server stays put.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kNow);
  std::shared_ptr<TestTransport> transport;
  std::shared_ptr<deviceauth::Manager> manager;

  static std::unique_ptr<Device> Make(const fs::path& dir, const std::string& account_id,
                                      const std::string& api_key) {
    auto d = std::make_unique<Device>();
    d->dir = dir;
    // The folder must exist before the secrets store and the certificate records are opened inside
    // it.
    EXPECT_TRUE(EnsureDir(dir, 0700));
    auto store = storage::NewStorageService(dir / "storage");
    EXPECT_TRUE(store) << store.error().message;
    d->credentials = std::make_shared<storage::CredentialsProvider>(
        std::shared_ptr<storage::StorageService>(std::move(*store)));
    // An empty account id stores no credentials at all, which gives a station that has not been
    // set up yet.
    if (!account_id.empty()) {
      EXPECT_TRUE(d->credentials->SetAccountCredentials(account_id, api_key));
    }
    // Kept in the Device as well as handed to the manager, so hooks set after Make still act on
    // later handshakes.
    d->transport = std::make_shared<TestTransport>(
        deviceauth::CertPins::Open(deviceauth::CertPins::PathIn(dir)).value());
    deviceauth::ManagerOptions o;
    o.credentials = d->credentials;
    o.transport = d->transport;
    o.clock = d->clock;
    d->manager = deviceauth::NewManager(dir, "", std::move(o));
    return d;
  }
};

class PairingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once but TearDown still runs, with root_ empty, h_ null and no sink
    // replaced. The checks in TearDown are there for that case.
    if (!PrivateNetworkProblem().empty()) GTEST_SKIP() << PrivateNetworkProblem();
    // All devices live below this folder, and HOME and the config folder are pointed into it
    // before any of them is built, so per-user paths taken from those variables stay out of the
    // real home.
    root_ = MakePrivateTempDir("nv-pairing-test").value();
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    // The sink captures this fixture, so it must be replaced before the fixture dies.
    // ServerHarness::Create silences it while the database is made and then puts it back.
    prev_sink_ = log::SetSink([this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      log_.emplace_back(line);
    });
    // Made before the harness, which takes this device's manager as its own identity. The server's
    // certificate is still kept in the harness's data folder, not in this one.
    server_device_ = Device::Make(root_ / "server-station", "acc-1", "key-1");
    ServerHarness::Options options;
    options.device = server_device_->manager;
    options.clock = server_clock_;
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
  }
  void TearDown() override {
    // The server goes first, while the sink it may log to and the folders it uses still exist.
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
    if (!root_.empty()) fs::remove_all(root_);
  }

  std::unique_ptr<Device> Station(const std::string& name, const std::string& account_id = "acc-1",
                                  const std::string& api_key = "key-1") {
    return Device::Make(root_ / name, account_id, api_key);
  }
  std::string ServerCertificate() {
    // Read from disk on each call, so after the certificate is regenerated this gives the new one.
    // Save the old digest first if a test needs both.
    return httpserver::CertificateDER(h_->data_dir() / "server.crt").value();
  }
  std::string ServerDigest() { return httpclient::CertificateDigest(ServerCertificate()); }
  // A later connection held to the recorded certificate, as the relay makes it.
  long PinnedHealth(Device& d) {
    auto digest = d.transport->Recorded(kAddress);
    // -1 means no record, 0 means that the request itself failed, for example on a certificate
    // that does not match, and other values are the HTTP status.
    if (!digest) return -1;
    httpclient::Request req;
    req.url = httpclient::Url::Parse("https://" + kAddress + "/health").value();
    req.trust = httpclient::Trust::Pinned(*digest);
    auto r = client_.Send(req);
    return r ? r->status : 0;
  }
  std::vector<std::string> Log() {
    // Returns a copy made under the lock, so a test can walk the lines while the sink goes on
    // appending.
    std::lock_guard lock(log_mu_);
    return log_;
  }

  fs::path root_;
  std::shared_ptr<FakeClock> server_clock_ = std::make_shared<FakeClock>(kNow);
  std::unique_ptr<Device> server_device_;
  std::unique_ptr<ServerHarness> h_;
  httpclient::Client client_;
  log::Sink prev_sink_;
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

TEST_F(PairingTest, TwoStationsPairAndTheirTokensWorkOnWhoami) {
  auto a = Station("station-a");
  auto b = Station("station-b");
  for (Device* d : {a.get(), b.get()}) {
    auto paired = d->manager->PerformHandshake(kAddress);
    ASSERT_TRUE(paired) << paired.error().message;
    std::string installation = d->credentials->InstallationID().value();
    EXPECT_EQ(paired->AccountID, "acc-1");
    EXPECT_EQ(paired->InstallationID, installation);
    // 86400 seconds is 24 hours.
    EXPECT_EQ(paired->ExpiresIn, 86400);

    auto who = h_->As("GET", "/api/v1/whoami", paired->Token, "");
    EXPECT_EQ(who.status, 200) << who.body;
    EXPECT_EQ(who.json()["data"]["account_id"], "acc-1");
    EXPECT_EQ(who.json()["data"]["installation_id"], installation);

    // The record must equal the digest of the certificate on disk, and the next check opens a new
    // connection that trusts that digest alone.
    EXPECT_EQ(d->transport->Recorded(kAddress), ServerDigest());
    EXPECT_EQ(PinnedHealth(*d), 200);
  }
  EXPECT_NE(a->credentials->InstallationID().value(), b->credentials->InstallationID().value());
}

TEST_F(PairingTest, ReplyCarriesTheServersOwnAccountObjectAndNothingSecret) {
  // The station only supplies a valid public key here; the request is built by hand so that the
  // raw reply can be examined.
  auto a = Station("station-a");
  auto payload = HandshakePayload{};
  payload.Account = {"acc-1", "inst-a", a->manager->DevicePublicKey().value()};
  payload.Nonce = std::string(32, 'a');
  // The same instant as kNow, so the request is zero seconds away from the server's clock.
  payload.Timestamp = 1'800'000'000;
  // Computed last, because the proof is taken over the payload and a field changed afterwards
  // would no longer match it.
  payload.PairingProof = deviceauth::PairingRequestProof("key-1", payload);
  // The body is JSON but labelled text/plain, so the 200 also shows that the route does not insist
  // on a JSON content type.
  auto r = h_->Call("POST", "/api/v1/handshake", {"Content-Type: text/plain"},
                    jsonrec::ToJson(payload).dump());
  ASSERT_EQ(r.status, 200) << r.body;
  Json j = r.json();
  EXPECT_EQ(j["success"], true);
  EXPECT_FALSE(j.contains("message"));
  EXPECT_FALSE(j.contains("error"));
  const Json& account = j["data"]["account"];
  EXPECT_EQ(account["account_id"], "acc-1");
  // Must be the server's own id and not the "inst-a" that was sent, so an echo of the request
  // would fail.
  EXPECT_EQ(account["installation_id"], server_device_->credentials->InstallationID().value());
  EXPECT_EQ(account["device_public_key"], server_device_->manager->DevicePublicKey().value());
  EXPECT_EQ(j["data"]["pairing_proof"].get<std::string>().size(), 64u);
  EXPECT_EQ(r.body.find("key-1"), std::string::npos);
}

TEST_F(PairingTest, ClockWindowIsThreeHundredSecondsEitherWay) {
  struct Case {
    std::int64_t station_offset;  // seconds, station clock minus server clock
    std::string refused_apart;    // empty: accepted
    std::string logged_apart;
  };
  // One second inside and one second outside the 300 second window, both ways. The message gives
  // the distance without a sign, so -301 and 301 both read "5m1s" (5 * 60 + 1). Thirty years of
  // 365 days are 30 * 365 * 24 = 262800 hours, with no larger unit than hours.
  const Case cases[] = {
      {-299, "", ""},
      {299, "", ""},
      {-301, "5m1s", "5m1s"},
      {301, "5m1s", "5m1s"},
      {30LL * 365 * 86400, "262800h0m0s", "262800h0m0s"},
  };
  auto a = Station("station-a");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.station_offset);
    // Set from kNow and not from the previous case, so offsets do not add up.
    a->clock->Set(kNow + std::chrono::seconds(c.station_offset));
    auto paired = a->manager->PerformHandshake(kAddress);
    if (c.refused_apart.empty()) {
      EXPECT_TRUE(paired) << paired.error().message;
      continue;
    }
    ASSERT_FALSE(paired);
    EXPECT_EQ(paired.error().message,
              "handshake rejected: Handshake expired -- devices' clocks are " + c.refused_apart +
                  " apart, check that both are in sync");
    bool logged = false;
    for (const auto& line : Log()) {
      if (line.find("server: handshake rejected: clocks are " + c.logged_apart +
                    " apart (tolerance 5m0s)") != std::string::npos) {
        logged = true;
      }
    }
    EXPECT_TRUE(logged);
  }
}

TEST_F(PairingTest, SameRequestTwiceIsAReplay) {
  auto a = Station("station-a");
  ASSERT_TRUE(a->manager->PerformHandshake(kAddress));
  // The exact bytes the server has just accepted: proof and timestamp are still good, so only the
  // earlier use can be the reason for the refusal.
  std::string body = a->transport->LastBody();
  auto replay = h_->Call("POST", "/api/v1/handshake", {}, body);
  EXPECT_EQ(replay.status, 401);
  EXPECT_EQ(replay.body, R"({"success":false,"error":"Handshake already used"})");

  // Past the window the clock check refuses it; the nonce alone is forgotten.
  server_clock_->Advance(std::chrono::seconds(301));
  // rfind with position 0 is a prefix test; the rest of the message tells how far apart the clocks
  // are. The request is now 301 seconds old, one past the window.
  EXPECT_EQ(h_->Call("POST", "/api/v1/handshake", {}, body)
                .json()["error"]
                .get<std::string>()
                .rfind("Handshake expired", 0),
            0u);
}

TEST_F(PairingTest, RefusalsOfTheServer) {
  struct Case {
    const char* name;
    std::string account_id, api_key;
    std::string want;
  };
  // Each case changes one credential and keeps the other right, so the message shows which check
  // refused it.
  const Case cases[] = {
      {"wrong API key", "acc-1", "key-2",
       "handshake rejected: Failed to complete handshake: invalid pairing proof"},
      {"other account", "acc-2", "key-1", "handshake rejected: Account ID mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name is part of the folder name, so each case gets a station with its own identity
    // and no earlier record.
    auto s = Station(std::string("station-") + c.name, c.account_id, c.api_key);
    auto paired = s->manager->PerformHandshake(kAddress);
    ASSERT_FALSE(paired);
    EXPECT_EQ(paired.error().message, c.want);
    EXPECT_FALSE(s->transport->Recorded(kAddress));
  }
}

TEST_F(PairingTest, StationWithoutCredentialsSendsNothing) {
  auto s = Station("station-new", "", "");
  auto paired = s->manager->PerformHandshake(kAddress);
  ASSERT_FALSE(paired);
  EXPECT_EQ(paired.error().message, "account credentials are missing");
  // The refusal comes from the manager itself, before the transport is called.
  EXPECT_EQ(s->transport->LastBody(), "");
}

TEST_F(PairingTest, ServerWithoutTheApiKeyCannotPassItselfOff) {
  // A man in the middle relays to the real server but shows its own certificate: the
  // reply's proof covers the certificate the real server presented.
  auto a = Station("station-a");
  // The real server answers this handshake normally; only the certificate the station believes it
  // saw is different.
  a->transport->shown_certificate = std::string("not the server's certificate");
  auto paired = a->manager->PerformHandshake(kAddress);
  ASSERT_FALSE(paired);
  EXPECT_EQ(paired.error().message, "server could not prove it belongs to this clinic");
  EXPECT_FALSE(a->transport->Recorded(kAddress));

  // An impostor server that knows the account id but not the API key answers with its own
  // identity and certificate; it cannot make the proof.
  auto impostor = Device::Make(root_ / "impostor", "acc-1", "key-other");
  auto b = Station("station-b");
  // The lambda holds impostor by reference, so impostor must outlive the handshake below.
  b->transport->answer_with = [&](const std::string& body) {
    auto payload = jsonrec::ParseJson<HandshakePayload>(body).value();
    PairingAnswer answer;
    answer.Status = 200;
    answer.Data = jsonrec::ToJson(
        impostor->manager->HandleIncomingHandshake(payload, "impostor certificate").value());
    answer.CertificateDER = "impostor certificate";
    return answer;
  };
  paired = b->manager->PerformHandshake(kAddress);
  ASSERT_FALSE(paired);
  EXPECT_EQ(paired.error().message, "server could not prove it belongs to this clinic");
  EXPECT_FALSE(b->transport->Recorded(kAddress));
}

TEST_F(PairingTest, VerifiedRePairingReplacesTheRecordedCertificate) {
  auto a = Station("station-a");
  ASSERT_TRUE(a->manager->PerformHandshake(kAddress));
  // Saved now, because ServerDigest reads the file and will give the new certificate after the
  // restart.
  std::string first = ServerDigest();
  ASSERT_EQ(a->transport->Recorded(kAddress), first);

  // The server station's certificate is regenerated (its key file lost): connections
  // held to the record fail until the station pairs again.
  ASSERT_TRUE(h_->manager().StopServer(""));
  fs::remove(h_->data_dir() / "server.key");
  // Uses the default port again, so the station finds its old record under the same address.
  ASSERT_TRUE(h_->Start("127.0.0.1"));
  ASSERT_NE(ServerDigest(), first);
  // 0 and not -1: the record is still there, but the connection held to it fails.
  EXPECT_EQ(PinnedHealth(*a), 0);

  // A pairing that fails (here: a man in the middle) leaves the old record.
  a->transport->shown_certificate = std::string("not the server's certificate");
  ASSERT_FALSE(a->manager->PerformHandshake(kAddress));
  EXPECT_EQ(a->transport->Recorded(kAddress), first);

  // The hook stays set until cleared and would make this pairing fail like the one before.
  a->transport->shown_certificate.reset();
  auto paired = a->manager->PerformHandshake(kAddress);
  ASSERT_TRUE(paired) << paired.error().message;
  EXPECT_EQ(a->transport->Recorded(kAddress), ServerDigest());
  EXPECT_EQ(PinnedHealth(*a), 200);
}

TEST_F(PairingTest, AfterTheServerProgramRestartsTheOldTokenIsRefusedAndPairingAgainWorks) {
  auto a = Station("station-a");
  auto first = a->manager->PerformHandshake(kAddress);
  ASSERT_TRUE(first) << first.error().message;

  // A new process on the server station: same device key and credentials, new secret.
  h_.reset();
  // Opening the same folder again brings back the stored device key. The old server_device_ stays
  // alive so that the two public keys can be compared.
  auto restarted = Device::Make(root_ / "server-station", "acc-1", "key-1");
  ServerHarness::Options options;
  options.device = restarted->manager;
  options.clock = server_clock_;
  // No database is given, so the new harness makes its own and with it a new data folder. Requests
  // through h_ trust the certificate found there.
  auto made = ServerHarness::Create(std::move(options));
  ASSERT_TRUE(made) << made.error().message;
  h_ = std::move(*made);
  EXPECT_EQ(restarted->manager->DevicePublicKey().value(),
            server_device_->manager->DevicePublicKey().value());

  // The token is still within its 24 hours and the server's clock has not moved, so age is not why
  // it is refused.
  auto old = h_->As("GET", "/api/v1/whoami", first->Token, "");
  EXPECT_EQ(old.status, 401);
  EXPECT_EQ(old.json()["error"], "Invalid or expired token");
  auto again = a->manager->PerformHandshake(kAddress);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(h_->As("GET", "/api/v1/whoami", again->Token, "").status, 200);
}

TEST_F(PairingTest, StationSendingAnotherStationsKeyCannotOpenItsToken) {
  auto a = Station("station-a");
  auto b = Station("station-b");
  std::string b_key = b->manager->DevicePublicKey().value();
  a->transport->rewrite_body = [&](const std::string& body) {
    auto payload = jsonrec::ParseJson<HandshakePayload>(body).value();
    payload.Account.DevicePublicKey = b_key;
    // The proof is made again with the right API key, so the server accepts the altered request.
    // The failure comes later, when station a tries to open a reply encrypted for station b's key.
    payload.PairingProof = deviceauth::PairingRequestProof("key-1", payload);
    return jsonrec::ToJson(payload).dump();
  };
  auto paired = a->manager->PerformHandshake(kAddress);
  ASSERT_FALSE(paired);
  EXPECT_EQ(paired.error().message,
            "failed to decrypt handshake response: cipher: message authentication failed");
  // The certificate is recorded only after the reply has been opened, so this failure leaves none.
  EXPECT_FALSE(a->transport->Recorded(kAddress));
}

TEST_F(PairingTest, BadBodiesAndTheFailureLimit) {
  auto bad = h_->Call("POST", "/api/v1/handshake", {}, "{not json");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, R"({"success":false,"error":"Invalid request: json: invalid syntax"})");
  auto wrong_type = h_->Call("POST", "/api/v1/handshake", {}, R"({"timestamp":"now"})");
  EXPECT_EQ(wrong_type.status, 400);
  // Only the prefix is compared, which leaves the parser's own wording free to change.
  EXPECT_EQ(wrong_type.json()["error"].get<std::string>().rfind("Invalid request: json: ", 0), 0u);

  // The two bad bodies above are failures 0 and 1, and this loop adds eight more (2 to 9). That
  // makes ten, so the eleventh request is the one answered with 429.
  for (int i = 2; i < 10; ++i) h_->Call("POST", "/api/v1/handshake", {}, "x");
  auto limited = h_->Call("POST", "/api/v1/handshake", {}, "x");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.json()["error"], "Too many attempts. Please wait a moment and try again.");
}

TEST_F(PairingTest, NoKeyTokenOrProofInTheLog) {
  auto a = Station("station-a");
  auto paired = a->manager->PerformHandshake(kAddress);
  ASSERT_TRUE(paired);
  // Taken from the body that was sent, so this is the very proof used in the handshake above.
  auto payload = jsonrec::ParseJson<HandshakePayload>(a->transport->LastBody()).value();
  // Station and server run in one process and share the log sink, so the lines of both sides are
  // searched.
  for (const auto& line : Log()) {
    EXPECT_EQ(line.find(paired->Token), std::string::npos) << line;
    EXPECT_EQ(line.find(payload.PairingProof), std::string::npos) << line;
    EXPECT_EQ(line.find("key-1"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace norvessa::testing
