#include "modules/deviceauth/manager.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "core/base/files.h"
#include "core/base/random.h"
#include "core/base/testing/file_mode.h"
#include "core/security/base64.h"
#include "modules/deviceauth/crypto.h"

namespace norvessa::deviceauth {
namespace {
namespace fs = std::filesystem;
using security::Base64Encode;
using security::Padding;

// One station: its own data folder, secrets store, credentials and device identity.
struct Station {
  fs::path dir;
  protect::FakeProtector protector;
  std::shared_ptr<storage::CredentialsProvider> credentials;
  std::shared_ptr<FakeClock> clock =
      std::make_shared<FakeClock>(TimePoint{std::chrono::seconds(1'800'000'000)});
  std::shared_ptr<Manager> manager;

  Station(fs::path folder, std::string cloud_public_key,
          std::shared_ptr<PairingTransport> transport = nullptr)
      : dir(std::move(folder)) {
    EXPECT_TRUE(EnsureDir(dir, 0700));
    auto store = storage::NewStorageService(dir / "storage", protector);
    EXPECT_TRUE(store) << store.error().message;
    credentials = std::make_shared<storage::CredentialsProvider>(
        std::shared_ptr<storage::StorageService>(std::move(*store)));
    ManagerOptions o;
    o.credentials = credentials;
    o.transport = std::move(transport);
    o.protector = &protector;
    o.clock = clock;
    o.cloud_public_key = std::move(cloud_public_key);
    o.machine_id = [] { return Result<std::string>("0123abcd-0000-0000-0000-000000000000"); };
    manager = NewManager(dir, "https://cloud.example/", std::move(o));
  }
};

// The cloud service's side of the key agreement, as the service would compute it.
struct CloudKeys {
  std::string private_key = RandomBytes(32);
  std::string public_b64 = Base64Encode(X25519PublicKey(private_key).value(), Padding::kPadded);

  std::string SharedWith(const Manager& m) const {
    auto pub = security::Base64Decode(m.DevicePublicKey().value(), Padding::kPadded).value();
    return Sha256(X25519Agreement(private_key, pub).value());
  }
};

std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(X25519Test, PublishedVector) {
  // RFC 7748, section 6.1.
  std::string alice = Unhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  std::string bob = Unhex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  EXPECT_EQ(HexEncode(X25519PublicKey(alice).value()),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  std::string bob_pub = X25519PublicKey(bob).value();
  EXPECT_EQ(HexEncode(bob_pub), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  EXPECT_EQ(HexEncode(X25519Agreement(alice, bob_pub).value()),
            "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = MakePrivateTempDir("nv-deviceauth-test").value(); }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
  CloudKeys cloud_;
};

TEST_F(DeviceTest, DeviceKeyIsMadeOnceProtectedAndKeptAcrossManagers) {
  Station a(root_ / "a", cloud_.public_b64);
  fs::path key_file = root_ / "a" / ".device_private_key";
  EXPECT_FALSE(fs::exists(key_file));  // nothing until first use
  std::string pub = a.manager->DevicePublicKey().value();
  EXPECT_EQ(pub.size(), 44u);
  EXPECT_EQ(testing::ModeOf(key_file), 0600u);
  std::string blob = ReadFile(key_file).value();
  EXPECT_EQ(a.protector.protect_calls(), 2);  // the store key and the device key

  Station again(root_ / "a", cloud_.public_b64);
  EXPECT_EQ(again.manager->DevicePublicKey().value(), pub);
  EXPECT_EQ(ReadFile(key_file).value(), blob);  // never rewritten

  Station b(root_ / "b", cloud_.public_b64);
  EXPECT_NE(b.manager->DevicePublicKey().value(), pub);
}

TEST_F(DeviceTest, ConcurrentFirstUsesAgreeOnOneKey) {
  Station a(root_ / "a", cloud_.public_b64);
  std::vector<std::string> keys(8);
  {
    std::vector<std::jthread> threads;
    for (auto& k : keys)
      threads.emplace_back([&] { k = a.manager->DevicePublicKey().value_or(""); });
  }
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 1u);
  EXPECT_FALSE(keys[0].empty());
}

TEST_F(DeviceTest, KeyFileThatCannotBeUnprotectedIsAnErrorAndStaysUntouched) {
  Station a(root_ / "a", cloud_.public_b64);
  ASSERT_TRUE(a.manager->DevicePublicKey());
  std::string blob = ReadFile(root_ / "a" / ".device_private_key").value();
  a.protector.set_fail_unprotect(true);
  for (auto got : {a.manager->DevicePublicKey(), a.manager->SyncServerSharedKey()}) {
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message.starts_with("failed to unprotect key: "))
        << got.error().message;
  }
  EXPECT_EQ(ReadFile(root_ / "a" / ".device_private_key").value(), blob);
}

TEST_F(DeviceTest, DeviceIdComesFromTheMachineIdentifier) {
  Station a(root_ / "a", cloud_.public_b64);
  EXPECT_EQ(a.manager->GetDeviceID().value().MachineID, "0123abcd-0000-0000-0000-000000000000");
  EXPECT_EQ(jsonrec::ToJson(a.manager->GetDeviceID().value()).dump(),
            R"({"machine_id":"0123abcd-0000-0000-0000-000000000000"})");
  EXPECT_EQ(a.manager->cloud_endpoint(), "https://cloud.example");
}

TEST_F(DeviceTest, CloudKeyIsTheDigestOfTheAgreementBothSidesCompute) {
  Station a(root_ / "a", cloud_.public_b64);
  auto key = a.manager->SyncServerSharedKey();
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(*key, cloud_.SharedWith(*a.manager));
  EXPECT_EQ(key->size(), 32u);
}

TEST_F(DeviceTest, CloudPublicKeyThatIsNotAnX25519KeyFailsTheDerivation) {
  struct Case {
    std::string key, want;
  };
  const Case cases[] = {
      {"", "invalid peer public key: must be 32 bytes, got 0"},
      {"not base64!", "invalid peer public key: illegal base64 data"},
      {Base64Encode(std::string(31, 'x'), Padding::kPadded),
       "invalid peer public key: must be 32 bytes, got 31"},
      // A low-order point: the agreement would be all zero.
      {Base64Encode(std::string(32, '\0'), Padding::kPadded), "failed to compute shared key: "},
  };
  for (const Case& c : cases) {
    Station a(root_ / "a", c.key);
    auto got = a.manager->SyncServerSharedKey();
    ASSERT_FALSE(got) << c.key;
    EXPECT_TRUE(got.error().message.starts_with(c.want)) << got.error().message;
  }
}

// ---- cloud request signature ----

class SignatureTest : public DeviceTest {
 protected:
  // What the cloud service recomputes from the headers it received.
  std::string Expected(const Manager& m, std::string_view canonical) {
    return HexEncode(HmacSha256(cloud_.SharedWith(m), canonical));
  }
};

TEST_F(SignatureTest, SignsTheCanonicalTextUnderTheCloudKey) {
  Station a(root_ / "a", cloud_.public_b64);
  auto got = a.manager->SignServerRequest("POST", "/v1/clinics/support/messages", "acc-1", "inst-1",
                                          R"({"body":"hi"})");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->Timestamp, "1800000000");
  std::string canonical = "POST\n/v1/clinics/support/messages\nacc-1\ninst-1\n1800000000\n" +
                          HexEncode(Sha256(R"({"body":"hi"})"));
  EXPECT_EQ(got->Signature, Expected(*a.manager, canonical));
  EXPECT_EQ(got->Signature.size(), 64u);
}

TEST_F(SignatureTest, EmptyBodySignsTheDigestOfNothing) {
  Station a(root_ / "a", cloud_.public_b64);
  auto got = a.manager->SignServerRequest("GET", "/v1/x", "acc-1", "inst-1", "");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Signature,
            Expected(*a.manager,
                     "GET\n/v1/x\nacc-1\ninst-1\n1800000000\n"
                     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST_F(SignatureTest, SameSecondSameSignatureAndEveryInputChangesIt) {
  Station a(root_ / "a", cloud_.public_b64);
  auto sign = [&](std::string_view method, std::string_view path, std::string_view body) {
    return a.manager->SignServerRequest(method, path, "acc-1", "inst-1", body).value();
  };
  SignedRequest base = sign("POST", "/v1/sync", "abc");
  a.clock->Advance(std::chrono::milliseconds(999));
  SignedRequest same_second = sign("POST", "/v1/sync", "abc");
  EXPECT_EQ(same_second.Timestamp, base.Timestamp);
  EXPECT_EQ(same_second.Signature, base.Signature);

  // The path is signed without its query, so callers never pass one: the same path with
  // another query string is the same input.
  EXPECT_NE(sign("POST", "/v1/sync", "abd").Signature, base.Signature);
  EXPECT_NE(sign("PUT", "/v1/sync", "abc").Signature, base.Signature);
  EXPECT_NE(sign("POST", "/v1/synd", "abc").Signature, base.Signature);
  EXPECT_NE(a.manager->SignServerRequest("POST", "/v1/sync", "acc-2", "inst-1", "abc")->Signature,
            base.Signature);

  a.clock->Advance(std::chrono::milliseconds(1));
  SignedRequest next_second = sign("POST", "/v1/sync", "abc");
  EXPECT_EQ(next_second.Timestamp, "1800000001");
  EXPECT_NE(next_second.Signature, base.Signature);
}

TEST_F(SignatureTest, MissingAccountOrInstallationIdSignsNothing) {
  Station a(root_ / "a", cloud_.public_b64);
  for (auto [acc, inst] : {std::pair{"", "inst-1"}, std::pair{"acc-1", ""}}) {
    auto got = a.manager->SignServerRequest("GET", "/v1/x", acc, inst, "");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "account credentials are missing");
  }
  EXPECT_FALSE(fs::exists(root_ / "a" / ".device_private_key"));
}

// ---- station side of pairing, against answers made here ----

// Answers every pairing with what `answer` makes of the payload; records nothing itself.
class ScriptedTransport : public PairingTransport {
 public:
  std::function<Result<PairingAnswer>(const HandshakePayload&)> answer;
  std::map<std::string, std::string> records;
  int posts = 0;

  Result<PairingAnswer> PostJSON(const std::string& url, const Json& body) override {
    ++posts;
    EXPECT_EQ(url, "https://10.0.0.5:14678/api/v1/handshake");
    return answer(jsonrec::FromJson<HandshakePayload>(body).value());
  }
  Status RecordCertificate(const std::string& address, std::string_view der) override {
    records[address] = std::string(der);
    return Ok();
  }
};

class PerformHandshakeTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    transport_ = std::make_shared<ScriptedTransport>();
    station_ = std::make_unique<Station>(root_ / "station", cloud_.public_b64, transport_);
    server_ = std::make_unique<Station>(root_ / "server", cloud_.public_b64);
    ASSERT_TRUE(station_->credentials->SetAccountCredentials("acc-1", "key-1"));
    ASSERT_TRUE(server_->credentials->SetAccountCredentials("acc-1", "key-1"));
  }
  // What an honest server answers, then changed by `tamper`.
  void AnswerWith(std::function<void(PairingAnswer&, HandshakeReply&)> tamper) {
    transport_->answer = [this, tamper](const HandshakePayload& p) -> Result<PairingAnswer> {
      EXPECT_TRUE(server_->manager->CheckPairingProof(p));
      HandshakeReply reply = server_->manager->HandleIncomingHandshake(p, "cert").value();
      PairingAnswer a;
      a.Status = 200;
      a.CertificateDER = "cert";
      tamper(a, reply);
      // A tamper that set `data` to null means "no data at all".
      if (a.Data && a.Data->is_null()) {
        a.Data.reset();
      } else if (!a.Data) {
        a.Data = jsonrec::ToJson(reply);
      }
      return a;
    };
  }
  std::shared_ptr<ScriptedTransport> transport_;
  std::unique_ptr<Station> station_;
  std::unique_ptr<Station> server_;
};

TEST_F(PerformHandshakeTest, HonestServerGivesTheTokenAndTheCertificateIsRecorded) {
  AnswerWith([](PairingAnswer&, HandshakeReply&) {});
  auto got = station_->manager->PerformHandshake("10.0.0.5:14678");
  ASSERT_TRUE(got) << got.error().message;
  auto claims = server_->manager->ValidateToken(got->Token);
  ASSERT_TRUE(claims) << claims.error().message;
  EXPECT_EQ(claims->InstallationID, station_->credentials->InstallationID().value());
  EXPECT_EQ(transport_->records["10.0.0.5:14678"], "cert");
}

TEST_F(PerformHandshakeTest, EachFailureHasItsTextAndRecordsNothing) {
  const std::string key_of_another =
      Base64Encode(X25519PublicKey(RandomBytes(32)).value(), Padding::kPadded);
  struct Case {
    const char* name;
    std::function<void(PairingAnswer&, HandshakeReply&)> tamper;
    std::string want;  // prefix
  };
  const std::string kProof = "server could not prove it belongs to this clinic";
  const Case cases[] = {
      {"refused", [](PairingAnswer& a, HandshakeReply&) { a.Status = 401, a.Error = "Nope"; },
       "handshake rejected: Nope"},
      {"redirect", [](PairingAnswer& a, HandshakeReply&) { a.Status = 302; },
       "handshake rejected: "},
      {"no data", [](PairingAnswer& a, HandshakeReply&) { a.Data = Json(); },
       "failed to read handshake response: "},
      {"data of the wrong type",
       [](PairingAnswer& a, HandshakeReply&) {
         a.Data = Json{{"encrypted_token", 5}};
       },
       "failed to parse handshake response: json: cannot decode number into field "
       "\"encrypted_token\""},
      {"other account", [](PairingAnswer&, HandshakeReply& r) { r.Account.AccountID = "acc-2"; },
       "server belongs to a different account"},
      {"other certificate shown", [](PairingAnswer& a, HandshakeReply&) { a.CertificateDER = "x"; },
       kProof},
      {"token swapped",
       [](PairingAnswer&, HandshakeReply& r) {
         r.EncryptedToken = "AAAA" + r.EncryptedToken.substr(4);
       },
       kProof},
      {"server key swapped",
       [&](PairingAnswer&, HandshakeReply& r) { r.Account.DevicePublicKey = key_of_another; },
       kProof},
      {"proof missing", [](PairingAnswer&, HandshakeReply& r) { r.PairingProof.clear(); }, kProof},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerWith(c.tamper);
    auto got = station_->manager->PerformHandshake("10.0.0.5:14678");
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message.starts_with(c.want)) << got.error().message;
    EXPECT_TRUE(transport_->records.empty());
  }
}

TEST_F(PerformHandshakeTest, NoAnswerIsARequestFailure) {
  transport_->answer = [](const HandshakePayload&) -> Result<PairingAnswer> {
    return Failf("connection refused");
  };
  auto got = station_->manager->PerformHandshake("10.0.0.5:14678");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "handshake request failed: connection refused");
}

TEST_F(PerformHandshakeTest, PayloadCarriesAFreshNonceTheTimeAndTheProof) {
  std::vector<HandshakePayload> seen;
  transport_->answer = [&](const HandshakePayload& p) -> Result<PairingAnswer> {
    seen.push_back(p);
    return PairingAnswer{401, "no", std::nullopt, ""};
  };
  (void)station_->manager->PerformHandshake("10.0.0.5:14678");
  (void)station_->manager->PerformHandshake("10.0.0.5:14678");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Nonce.size(), 32u);
  EXPECT_EQ(seen[0].Nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(seen[0].Nonce, seen[1].Nonce);
  EXPECT_EQ(seen[0].Timestamp, 1'800'000'000);
  EXPECT_EQ(seen[0].Account.AccountID, "acc-1");
  EXPECT_EQ(seen[0].Account.DevicePublicKey, station_->manager->DevicePublicKey().value());
  EXPECT_TRUE(server_->manager->CheckPairingProof(seen[0]));
  HandshakePayload changed = seen[0];
  changed.Timestamp += 1;
  EXPECT_FALSE(server_->manager->CheckPairingProof(changed));
}

}  // namespace
}  // namespace norvessa::deviceauth
