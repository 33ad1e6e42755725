// Station pairing through real HTTPS on loopback: the server station and two stations,
// each with its own data folder, secrets store and device identity.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <mutex>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/security/base64.h"
#include "modules/server/tls.h"
#include "tests/server/harness.h"

namespace norvessa::testing {
namespace {
namespace fs = std::filesystem;
using deviceauth::HandshakePayload;
using deviceauth::PairingAnswer;

const std::string kAddress = "127.0.0.1:" + std::to_string(kServerPort);

std::size_t Collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

std::string PemToDer(std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (cert == nullptr) return {};
  unsigned char* der = nullptr;
  int n = i2d_X509(cert, &der);
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  X509_free(cert);
  return out;
}

// Pairing's network side for these tests: one POST that accepts any certificate and hands
// back the one shown, an in-memory certificate record, and hooks that play an attacker.
class TestTransport : public deviceauth::PairingTransport {
 public:
  Result<PairingAnswer> PostJSON(const std::string& url, const std::string& body) override {
    std::string sent = rewrite_body ? rewrite_body(body) : body;
    {
      std::lock_guard lock(mu);
      bodies.push_back(sent);
    }
    if (answer_with) return answer_with(sent);
    CURL* curl = curl_easy_init();
    std::string response;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 3L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    CURLcode rc = curl_easy_perform(curl);
    PairingAnswer answer;
    if (rc == CURLE_OK) {
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.Status);
      curl_certinfo* info = nullptr;
      curl_easy_getinfo(curl, CURLINFO_CERTINFO, &info);
      if (info != nullptr && info->num_of_certs > 0) {
        for (curl_slist* f = info->certinfo[0]; f != nullptr; f = f->next) {
          std::string_view field(f->data);
          if (field.starts_with("Cert:")) answer.CertificateDER = PemToDer(field.substr(5));
        }
      }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) return Failf("{}", curl_easy_strerror(rc));
    Json j = Json::parse(response, nullptr, false);
    if (j.is_object()) {
      if (j.contains("error") && j["error"].is_string()) answer.Error = j["error"];
      if (j.contains("data")) answer.Data = j["data"];
    }
    if (shown_certificate) answer.CertificateDER = *shown_certificate;
    return answer;
  }

  Status RecordCertificate(const std::string& address, std::string_view der) override {
    std::lock_guard lock(mu);
    records[address] = std::string(der);
    return Ok();
  }

  std::map<std::string, std::string> Records() {
    std::lock_guard lock(mu);
    return records;
  }
  std::string LastBody() {
    std::lock_guard lock(mu);
    return bodies.empty() ? std::string() : bodies.back();
  }

  std::function<std::string(const std::string&)> rewrite_body;
  std::optional<std::string> shown_certificate;  // a man in the middle's own certificate
  // Another server answers instead of the one at the address.
  std::function<PairingAnswer(const std::string&)> answer_with;

 private:
  std::mutex mu;
  std::vector<std::string> bodies;
  std::map<std::string, std::string> records;
};

const TimePoint kNow{std::chrono::seconds(1'800'000'000)};

struct Device {
  fs::path dir;
  std::shared_ptr<storage::CredentialsProvider> credentials;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kNow);
  std::shared_ptr<TestTransport> transport = std::make_shared<TestTransport>();
  std::shared_ptr<deviceauth::Manager> manager;

  static std::unique_ptr<Device> Make(const fs::path& dir, const std::string& account_id,
                                      const std::string& api_key) {
    auto d = std::make_unique<Device>();
    d->dir = dir;
    EXPECT_TRUE(EnsureDir(dir, 0700));
    auto store = storage::NewStorageService(dir / "storage");
    EXPECT_TRUE(store) << store.error().message;
    d->credentials = std::make_shared<storage::CredentialsProvider>(
        std::shared_ptr<storage::StorageService>(std::move(*store)));
    if (!account_id.empty()) {
      EXPECT_TRUE(d->credentials->SetAccountCredentials(account_id, api_key));
    }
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
    if (!PrivateNetworkProblem().empty()) GTEST_SKIP() << PrivateNetworkProblem();
    root_ = MakePrivateTempDir("nv-pairing-test").value();
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    prev_sink_ = log::SetSink([this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      log_.emplace_back(line);
    });
    server_device_ = Device::Make(root_ / "server-station", "acc-1", "key-1");
    ServerHarness::Options options;
    options.device = server_device_->manager;
    options.clock = server_clock_;
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
  }
  void TearDown() override {
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
    if (!root_.empty()) fs::remove_all(root_);
  }

  std::unique_ptr<Device> Station(const std::string& name, const std::string& account_id = "acc-1",
                                  const std::string& api_key = "key-1") {
    return Device::Make(root_ / name, account_id, api_key);
  }
  std::string ServerCertificate() {
    return server::CertificateDER(h_->data_dir() / "server.crt").value();
  }
  std::vector<std::string> Log() {
    std::lock_guard lock(log_mu_);
    return log_;
  }

  fs::path root_;
  std::shared_ptr<FakeClock> server_clock_ = std::make_shared<FakeClock>(kNow);
  std::unique_ptr<Device> server_device_;
  std::unique_ptr<ServerHarness> h_;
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
    EXPECT_EQ(paired->ExpiresIn, 86400);

    auto who = h_->As("GET", "/api/v1/whoami", paired->Token, "");
    EXPECT_EQ(who.status, 200) << who.body;
    EXPECT_EQ(who.json()["data"]["account_id"], "acc-1");
    EXPECT_EQ(who.json()["data"]["installation_id"], installation);

    auto records = d->transport->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[kAddress], ServerCertificate());
  }
  EXPECT_NE(a->credentials->InstallationID().value(), b->credentials->InstallationID().value());
}

TEST_F(PairingTest, ReplyCarriesTheServersOwnAccountObjectAndNothingSecret) {
  auto a = Station("station-a");
  auto payload = HandshakePayload{};
  payload.Account = {"acc-1", "inst-a", a->manager->DevicePublicKey().value()};
  payload.Nonce = std::string(32, 'a');
  payload.Timestamp = 1'800'000'000;
  payload.PairingProof = deviceauth::PairingRequestProof("key-1", payload);
  auto r = h_->Call("POST", "/api/v1/handshake", {"Content-Type: text/plain"},
                    jsonrec::ToJson(payload).dump());
  ASSERT_EQ(r.status, 200) << r.body;
  Json j = r.json();
  EXPECT_EQ(j["success"], true);
  EXPECT_FALSE(j.contains("message"));
  EXPECT_FALSE(j.contains("error"));
  const Json& account = j["data"]["account"];
  EXPECT_EQ(account["account_id"], "acc-1");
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
  std::string body = a->transport->LastBody();
  auto replay = h_->Call("POST", "/api/v1/handshake", {}, body);
  EXPECT_EQ(replay.status, 401);
  EXPECT_EQ(replay.body, R"({"success":false,"error":"Handshake already used"})");

  // Past the window the clock check refuses it; the nonce alone is forgotten.
  server_clock_->Advance(std::chrono::seconds(301));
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
  const Case cases[] = {
      {"wrong API key", "acc-1", "key-2",
       "handshake rejected: Failed to complete handshake: invalid pairing proof"},
      {"other account", "acc-2", "key-1", "handshake rejected: Account ID mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Station(std::string("station-") + c.name, c.account_id, c.api_key);
    auto paired = s->manager->PerformHandshake(kAddress);
    ASSERT_FALSE(paired);
    EXPECT_EQ(paired.error().message, c.want);
    EXPECT_TRUE(s->transport->Records().empty());
  }
}

TEST_F(PairingTest, StationWithoutCredentialsSendsNothing) {
  auto s = Station("station-new", "", "");
  auto paired = s->manager->PerformHandshake(kAddress);
  ASSERT_FALSE(paired);
  EXPECT_EQ(paired.error().message, "account credentials are missing");
  EXPECT_EQ(s->transport->LastBody(), "");
}

TEST_F(PairingTest, ServerWithoutTheApiKeyCannotPassItselfOff) {
  // A man in the middle relays to the real server but shows its own certificate: the
  // reply's proof covers the certificate the real server presented.
  auto a = Station("station-a");
  a->transport->shown_certificate = std::string("not the server's certificate");
  auto paired = a->manager->PerformHandshake(kAddress);
  ASSERT_FALSE(paired);
  EXPECT_EQ(paired.error().message, "server could not prove it belongs to this clinic");
  EXPECT_TRUE(a->transport->Records().empty());

  // An impostor server that knows the account id but not the API key answers with its own
  // identity and certificate; it cannot make the proof.
  auto impostor = Device::Make(root_ / "impostor", "acc-1", "key-other");
  auto b = Station("station-b");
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
  EXPECT_TRUE(b->transport->Records().empty());
}

TEST_F(PairingTest, VerifiedRePairingReplacesTheRecordedCertificate) {
  auto a = Station("station-a");
  ASSERT_TRUE(a->manager->PerformHandshake(kAddress));
  std::string first = a->transport->Records()[kAddress];
  ASSERT_EQ(first, ServerCertificate());

  // The server station's certificate is regenerated (its key file lost).
  ASSERT_TRUE(h_->manager().StopServer(""));
  fs::remove(h_->data_dir() / "server.key");
  ASSERT_TRUE(h_->Start("127.0.0.1"));
  std::string second = ServerCertificate();
  ASSERT_NE(second, first);

  auto paired = a->manager->PerformHandshake(kAddress);
  ASSERT_TRUE(paired) << paired.error().message;
  EXPECT_EQ(a->transport->Records()[kAddress], second);
}

TEST_F(PairingTest, StationSendingAnotherStationsKeyCannotOpenItsToken) {
  auto a = Station("station-a");
  auto b = Station("station-b");
  std::string b_key = b->manager->DevicePublicKey().value();
  a->transport->rewrite_body = [&](const std::string& body) {
    auto payload = jsonrec::ParseJson<HandshakePayload>(body).value();
    payload.Account.DevicePublicKey = b_key;
    payload.PairingProof = deviceauth::PairingRequestProof("key-1", payload);
    return jsonrec::ToJson(payload).dump();
  };
  auto paired = a->manager->PerformHandshake(kAddress);
  ASSERT_FALSE(paired);
  EXPECT_EQ(paired.error().message,
            "failed to decrypt handshake response: cipher: message authentication failed");
  EXPECT_TRUE(a->transport->Records().empty());
}

TEST_F(PairingTest, BadBodiesAndTheFailureLimit) {
  auto bad = h_->Call("POST", "/api/v1/handshake", {}, "{not json");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, R"({"success":false,"error":"Invalid request: json: invalid syntax"})");
  auto wrong_type = h_->Call("POST", "/api/v1/handshake", {}, R"({"timestamp":"now"})");
  EXPECT_EQ(wrong_type.status, 400);
  EXPECT_EQ(wrong_type.json()["error"].get<std::string>().rfind("Invalid request: json: ", 0), 0u);

  for (int i = 2; i < 10; ++i) h_->Call("POST", "/api/v1/handshake", {}, "x");
  auto limited = h_->Call("POST", "/api/v1/handshake", {}, "x");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.json()["error"], "Too many attempts. Please wait a moment and try again.");
}

TEST_F(PairingTest, NoKeyTokenOrProofInTheLog) {
  auto a = Station("station-a");
  auto paired = a->manager->PerformHandshake(kAddress);
  ASSERT_TRUE(paired);
  auto payload = jsonrec::ParseJson<HandshakePayload>(a->transport->LastBody()).value();
  for (const auto& line : Log()) {
    EXPECT_EQ(line.find(paired->Token), std::string::npos) << line;
    EXPECT_EQ(line.find(payload.PairingProof), std::string::npos) << line;
    EXPECT_EQ(line.find("key-1"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace norvessa::testing
