// The cloud client against a small HTTPS server that records what arrives and answers what
// each case needs: how a call is addressed, signed and refused.

#include "modules/sync/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "modules/deviceauth/build_settings.h"
#include "modules/deviceauth/crypto.h"
#include "modules/httpclient/testing/tls_server.h"

namespace norvessa::sync {
namespace {

namespace ht = httpclient::testing;

const std::string kKey(32, 'k');

// The server's answer callback and the key function both reach back into the fixture through
// `this`, so `answer` and `key` can be changed between calls. Member order matters: `pki` and
// `answer` must exist before `server`, which takes the leaf certificate and reads `answer` for
// each request, and the server is torn down before them.
struct Fixture {
  ht::CaAndLeaf pki = ht::MakeCaAndLeaf();
  ht::TlsServer::Answer answer{200, {"content-type: application/json"}, "{}"};
  ht::TlsServer server{pki.leaf, [this](const ht::Received&) { return answer; }};
  std::atomic<int> derivations{0};
  Result<std::string> key = kKey;

  // The returned key function holds the fixture's address, so a client built from these options
  // must not call it after the fixture is gone. Each run of it is counted, failed ones included,
  // which lets the tests tell a kept key from one asked for again.
  ClientOptions Options(std::string url) {
    ClientOptions o;
    o.server_url = std::move(url);
    o.app_version = "1.0.17";
    // The server's certificate is issued by a CA made for this fixture, so the handshake needs
    // that CA trusted beside the system store.
    o.ca_pem = pki.ca.cert_pem;
    o.keys.signing_key = [this] {
      ++derivations;
      return key;
    };
    o.keys.public_key = [] { return Result<std::string>("PUBKEY="); };
    return o;
  }
  std::string Base() const { return "https://localhost:" + std::to_string(server.port()); }
};

// The account id holds a space, a slash and a two-byte letter, so its raw and escaped forms
// differ: the query must show "acc+1%2F%C3%A9" while the signature is taken over "acc 1/é".
const CallCredentials kCreds{"acc 1/é", "api-key-secret", "inst-1"};

TEST(CloudClientTest, CallsAreAddressedSignedAndRefusedAsTheServiceExpects) {
  Fixture f;
  struct Case {
    std::string name;
    std::string url;  // the client's server URL
    int status;
    std::string body;
    std::string method;
    // Compared as the start of the message, so a case can leave out the details that follow, as
    // "batch answer refused" does.
    std::string error;  // empty: success
  };
  const std::string base = f.Base();
  const std::vector<Case> cases = {
      {"capital scheme, trailing slashes", "HTTPS://localhost:" + std::to_string(f.server.port()) +
                                               "///",
       200, "{}", "POST", ""},
      {"http refused before sending", "http://localhost:" + std::to_string(f.server.port()), 200,
       "{}", "POST", std::string(kNonHttpsText)},
      {"409", base, 409, "{}", "POST", "POST /v1/clinics/sync/batch returned HTTP 409"},
      {"302 is not followed", base, 302, "", "POST",
       "POST /v1/clinics/sync/batch returned HTTP 302"},
      {"401 without the service's time", base, 401, "{\"error\":\"invalid API key\"}", "POST",
       "POST /v1/clinics/sync/batch returned HTTP 401"},
      {"401 of a device clock off", base, 401,
       "{\"error\":\"device clock is off by 901 seconds\",\"serverTime\":\"2026-03-01T12:00:00.000Z\"}",
       "POST", "POST /v1/clinics/sync/batch returned HTTP 401: device clock is off by 901 seconds"},
      {"empty success body on the batch", base, 200, "", "POST", "batch answer refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.answer = {c.status, {"content-type: application/json"}, c.body};
    // The redirect points back at the same server, so a client that followed it would show up as a
    // second request in the count below.
    if (c.status == 302) f.answer.headers.push_back("location: " + base + "/elsewhere");
    // One server serves all the cases and keeps their requests, so each case measures growth from
    // here.
    std::size_t before = f.server.requests().size();
    // A new client for each case means each one derives its own key on its first signed call,
    // which the total at the end relies on.
    Client client(f.Options(c.url));
    std::string refused_time;
    auto answer = client.SyncBatch(kCreds, wire::BatchSyncRequest{}, &refused_time);
    if (c.error.empty()) {
      EXPECT_TRUE(answer) << answer.error().message;
    } else {
      ASSERT_FALSE(answer);
      EXPECT_TRUE(answer.error().message.starts_with(c.error)) << answer.error().message;
    }
    if (c.name == "http refused before sending") {
      EXPECT_EQ(f.server.requests().size(), before);
      // With nothing sent, the last recorded request still belongs to the case before, so the
      // checks below would look at the wrong one.
      continue;
    }
    ASSERT_EQ(f.server.requests().size(), before + 1) << "sent once, never redirected";
    auto r = f.server.requests().back();
    // The same target is expected for the URL ending in "///", which proves that all its trailing
    // slashes go before the path is appended.
    EXPECT_EQ(r.target, "/v1/clinics/sync/batch?accountId=acc+1%2F%C3%A9");
    if (c.name.starts_with("401 of")) {
      // The service's time comes back apart from the error text, which carries only the "off by
      // 901 seconds" part.
      EXPECT_EQ(refused_time, "2026-03-01T12:00:00.000Z");
    }
  }

  // What one request carries: the headers, and a signature over the raw account id and the
  // path as sent; the API key and signature never in an error text.
  f.answer = {200, {"content-type: application/json"}, "{}"};
  Client client(f.Options(base));
  ASSERT_TRUE(client.SyncBatch(kCreds, wire::BatchSyncRequest{}));
  auto r = f.server.requests().back();
  // An empty request still sends both members, and these exact bytes are what the signature below
  // covers.
  EXPECT_EQ(r.body, "{\"push\":{},\"pull\":{}}");
  EXPECT_EQ(r.Header("content-type"), "application/json");
  EXPECT_EQ(r.Header("x-api-key"), "api-key-secret");
  EXPECT_EQ(r.Header("x-app-version"), "1.0.17");
  EXPECT_EQ(r.Header("x-installation-id"), "inst-1");
  EXPECT_EQ(r.Header("x-device-public-key"), "PUBKEY=");
  // The client runs on the system clock here, so the expected signature is recomputed with the
  // timestamp the request itself carried.
  EXPECT_EQ(r.Header("x-device-signature"),
            deviceauth::CloudRequestSignature(kKey, "POST", "/v1/clinics/sync/batch", "acc 1/é",
                                              "inst-1", r.Header("x-device-timestamp"), r.body));

  // A GET has no body type and signs the empty body; its path escapes the uuid.
  f.answer = {200, {"content-type: application/json"}, "{\"data\":\"aGk=\"}"};
  // The space in the uuid becomes "%20" in the path, unlike the "+" it becomes in the query, and
  // the signature covers the escaped path. The answer's "aGk=" is base64 for "hi".
  auto blob = client.GetUploadBlob(kCreds, "u 1");
  ASSERT_TRUE(blob) << blob.error().message;
  EXPECT_EQ(*blob, "hi");
  r = f.server.requests().back();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/v1/clinics/sync/uploads/u%201/blob?accountId=acc+1%2F%C3%A9");
  EXPECT_EQ(r.Header("content-type"), "");
  EXPECT_EQ(r.Header("x-device-signature"),
            deviceauth::CloudRequestSignature(kKey, "GET", "/v1/clinics/sync/uploads/u%201/blob",
                                              "acc 1/é", "inst-1", r.Header("x-device-timestamp"),
                                              ""));
  // An empty success body is success for a blob store, an error for a blob fetch.
  f.answer = {200, {}, ""};
  EXPECT_TRUE(client.PutUploadBlob(kCreds, "u-1", "bytes"));
  // The five bytes travel as base64 inside a JSON member: "bytes" becomes "Ynl0ZXM=", the last "="
  // being padding.
  EXPECT_EQ(f.server.requests().back().body, "{\"data\":\"Ynl0ZXM=\"}");
  EXPECT_FALSE(client.GetUploadBlob(kCreds, "u-1"));
  // Asterisks are outside the base64 alphabet, so the fetch must fail and name the member at fault
  // instead of returning partial bytes.
  f.answer = {200, {}, "{\"data\":\"***\"}"};
  auto bad = client.GetUploadBlob(kCreds, "u-1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid blob answer: data: not standard base64");
  // Query parameters are sent sorted, `accountId` replaced by the call's.
  f.answer = {200, {}, "{}"};
  ASSERT_TRUE(client.Do("GET", "/v1/clinics/sync/patients/restore",
                        {{"since", "2026-03-01T12:00:00.000Z"}, {"accountId", "other"}, {"limit", "200"}},
                        kCreds, std::nullopt));
  EXPECT_EQ(f.server.requests().back().target,
            "/v1/clinics/sync/patients/restore?accountId=acc+1%2F%C3%A9&limit=200&since=2026-03-"
            "01T12%3A00%3A00.000Z");
  // One derivation per client that sent anything: the plain-http one never derived.
  EXPECT_EQ(f.derivations.load(), 7);
}

TEST(CloudClientTest, UpdateRequiredIsOneErrorRecognisedThroughWraps) {
  Fixture f;
  // The body cannot be parsed, so the outcome has to come from the status alone.
  f.answer = {426, {"content-type: application/json"}, "not even JSON"};
  Client client(f.Options(f.Base()));
  auto answer = client.SyncBatch(kCreds, wire::BatchSyncRequest{});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, kUpdateRequiredText);
  // Wrapping puts text in front of the message, so recognition has to rest on the code the error
  // carries and not on equal text.
  Error wrapped = Wrap("sync: batch request failed", answer.error());
  EXPECT_TRUE(IsUpdateRequired(wrapped));
  EXPECT_FALSE(IsUpdateRequired(MakeError("POST /v1/clinics/sync/batch returned HTTP 409")));
}

TEST(CloudClientTest, AFailedKeyDerivationFailsEveryLaterCallWithoutAskingAgain) {
  Fixture f;
  // The key function reads `key` when it runs, so the failure must be in place before the first
  // call.
  f.key = std::unexpected(MakeError("device key unreadable"));
  Client client(f.Options(f.Base()));
  for (int call = 0; call < 3; ++call) {
    auto answer = client.SyncBatch(kCreds, wire::BatchSyncRequest{});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message,
              "failed to derive device signature key: device key unreadable");
  }
  // Three failed calls but one derivation: the first error is stored and handed back. The headers
  // need the key, so each call ends before a connection is used.
  EXPECT_EQ(f.derivations.load(), 1);
  EXPECT_TRUE(f.server.requests().empty()) << "nothing sent";
}

TEST(CloudClientTest, TheEnvironmentsCloudSettingsComeBeforeTheBuildsInOnePlace) {
  Fixture f;
  auto dir = std::filesystem::temp_directory_path() / "nv-cloud-client-ca";
  std::filesystem::create_directories(dir);
  std::FILE* file = std::fopen((dir / "ca.pem").c_str(), "w");
  std::fputs(f.pki.ca.cert_pem.c_str(), file);
  // Closing writes out the buffered text; the options read the file next and must find the whole
  // certificate.
  std::fclose(file);
  ::setenv("NORVESSA_CLOUD_ENDPOINT", f.Base().c_str(), 1);
  ::setenv("NORVESSA_CLOUD_CA_FILE", (dir / "ca.pem").c_str(), 1);
  // Only the URL and the certificate are looked at in this test and the key functions are never
  // called, so no identity is given.
  auto options = CloudClientOptions("1.0.17", nullptr);
  ASSERT_TRUE(options) << options.error().message;
  EXPECT_EQ(options->server_url, f.Base());
  EXPECT_EQ(options->ca_pem, f.pki.ca.cert_pem);
  ::setenv("NORVESSA_CLOUD_CA_FILE", (dir / "missing.pem").c_str(), 1);
  // A CA file that is named but cannot be read is an error, not a silent return to the system
  // store alone.
  auto missing = CloudClientOptions("1.0.17", nullptr);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("failed to read NORVESSA_CLOUD_CA_FILE"));
  ::unsetenv("NORVESSA_CLOUD_ENDPOINT");
  ::unsetenv("NORVESSA_CLOUD_CA_FILE");
  // With both variables cleared, the endpoint falls back to the build's and no extra CA is set.
  auto built = CloudClientOptions("1.0.17", nullptr);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->server_url, deviceauth::CloudServiceEndpoint());
  EXPECT_FALSE(built->ca_pem.has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace norvessa::sync
