// The relay through real HTTPS to the clinic server on loopback, in this test process's
// own network namespace: destination check, certificate record, envelope.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>

#include "core/base/files.h"
#include "core/base/log.h"
#include "modules/api/service.h"
#include "modules/api/trusted_origins.h"
#include "modules/httpclient/testing/tls_server.h"
#include "tests/server/harness.h"

namespace norvessa::testing {
namespace {

using ::testing::HasSubstr;

std::string DerOfPemFile(const std::filesystem::path& path) {
  auto pem = ReadFile(path);
  if (!pem) return {};
  BIO* b = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
  X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
  BIO_free(b);
  if (x == nullptr) return {};
  unsigned char* der = nullptr;
  int n = i2d_X509(x, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  X509_free(x);
  return out;
}

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateNetworkProblem().empty()) GTEST_SKIP() << PrivateNetworkProblem();
    auto prev = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    options.register_routes = [this](http::RouterGroup& api, database::Pool&, broadcast::Broadcaster&) {
      api.POST("/relay/echo", {[this](http::Context& c) {
                 hits_++;
                 Json data;
                 data["body"] = Json::parse(c.request().body, nullptr, false);
                 data["authorization"] = std::string(c.request().Header("Authorization"));
                 c.JSON(200, Json{{"success", true}, {"message", "Echo"}, {"data", data}});
               }});
      api.GET("/relay/refuse", {[this](http::Context& c) {
                hits_++;
                c.JSON(400, http::FailureBody("Invalid input"));
              }});
      api.GET("/relay/text", {[this](http::Context& c) {
                hits_++;
                c.response().status = 200;
                c.response().body = "plain words";
                c.response().SetHeader("Content-Type", "text/plain");
                c.response().written = true;
              }});
    };
    auto made = ServerHarness::Create(std::move(options));
    log::SetSink(prev);
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    server_der_ = DerOfPemFile(h_->data_dir() / "server.crt");
    ASSERT_FALSE(server_der_.empty());

    auto pins = deviceauth::CertPins::Open(deviceauth::CertPins::PathIn(h_->data_dir()));
    ASSERT_TRUE(pins);
    pins_ = *pins;
    ASSERT_TRUE(pins_->Record(kAddress, server_der_));  // as a completed pairing leaves it
    app_ = api::NewApiApp(pins_);
    headers_ = {{"Content-Type", "application/json"},
                {"Authorization", "Bearer " + h_->StationToken()},
                {"X-USER-TOKEN", "Bearer " + h_->Employee("admin").token}};
  }

  static constexpr const char* kAddress = "127.0.0.1:14678";
  static std::string Url(const std::string& path) { return "https://127.0.0.1:14678" + path; }

  std::unique_ptr<ServerHarness> h_;
  std::string server_der_;
  std::shared_ptr<deviceauth::CertPins> pins_;
  std::unique_ptr<api::ApiApp> app_;
  api::Headers headers_;
  std::atomic<int> hits_{0};
};

TEST_F(RelayTest, RecordedCertificateRequestUnpacksTheEnvelope) {
  auto res = app_->MakePostRequest(Url("/api/v1/relay/echo"), Json{{"name", "Ali"}}, headers_);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->message, "Echo");
  EXPECT_EQ(res->error, "");
  EXPECT_EQ(res->data["body"], (Json{{"name", "Ali"}}));
  EXPECT_EQ(res->data["authorization"], headers_["Authorization"]);
  // success has no place in the relay's envelope
  EXPECT_FALSE(jsonrec::ToJson(*res).contains("success"));
}

TEST_F(RelayTest, ServerRefusalsAndOtherBodiesAreEnvelopesNotFailedCalls) {
  auto refused = app_->MakeGetRequest(Url("/api/v1/relay/refuse"), headers_);
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_EQ(jsonrec::ToJson(*refused), (Json{{"status", 400}, {"error", "Invalid input"}}));

  auto text = app_->MakeGetRequest(Url("/api/v1/relay/text"), headers_);
  ASSERT_TRUE(text);
  EXPECT_EQ(jsonrec::ToJson(*text), (Json{{"status", 200}, {"message", "plain words"}}));

  // The server's own refusal of a missing employee token, through the relay.
  auto no_employee = app_->MakeGetRequest(Url("/api/v1/relay/refuse"),
                                          {{"Authorization", headers_["Authorization"]}});
  ASSERT_TRUE(no_employee);
  EXPECT_EQ(no_employee->status, 401);
  EXPECT_EQ(no_employee->error, "Employee authentication required");
}

TEST_F(RelayTest, AnotherCertificateAtTheSameAddressIsRefusedBeforeAnyRequest) {
  // A first request leaves a kept-alive connection, verified under the old record; it
  // must not carry requests once the record says otherwise.
  ASSERT_TRUE(app_->MakePostRequest(Url("/api/v1/relay/echo"), Json::object(), headers_));
  hits_ = 0;
  ASSERT_TRUE(pins_->Record(kAddress, httpclient::testing::MakeSelfSigned().cert_der));
  api::Reply r = app_->client().Post(Url("/api/v1/relay/echo"), Json::object(), headers_);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.response.status, 500);
  EXPECT_THAT(r.response.error, HasSubstr("Network request failed: "));
  EXPECT_THAT(r.response.error, HasSubstr("not the one recorded at pairing"));
  EXPECT_EQ(app_->FetchRemoteImage(Url("/images/a.png"), "t").success, false);
  EXPECT_EQ(hits_.load(), 0);

  // The record of a later completed pairing is the one that counts.
  ASSERT_TRUE(pins_->Record(kAddress, server_der_));
  EXPECT_TRUE(app_->MakePostRequest(Url("/api/v1/relay/echo"), Json::object(), headers_));
  EXPECT_EQ(hits_.load(), 1);
}

TEST_F(RelayTest, AnAddressWithNoRecordIsRefused) {
  // Same server, but "localhost:14678" is another address, never paired with.
  api::Reply r =
      app_->client().Post("https://localhost:14678/api/v1/relay/echo", Json::object(), headers_);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.response.status, 500);
  EXPECT_EQ(r.response.error,
            "Network request failed: TLS check failed: no certificate recorded for "
            "localhost:14678; pair with this server first");
  auto form = app_->MakePostFormDataRequest("https://localhost:14678/api/v1/relay/echo",
                                            api::Form{{"a", "b"}}, headers_);
  ASSERT_FALSE(form);
  EXPECT_THAT(form.error().message, HasSubstr("request failed: TLS check failed"));
  auto image = app_->FetchRemoteImage("https://localhost:14678/images/a.png", "t");
  EXPECT_FALSE(image.success);
  EXPECT_THAT(image.error, HasSubstr("no certificate recorded"));
  EXPECT_EQ(hits_.load(), 0);
}

TEST_F(RelayTest, HostsThatAreNotAllowedAreRefusedHoweverTheyAreWritten) {
  api::AllowDiscoveredOrigin("192.0.2.77:14678");
  const char* urls[] = {
      "https://evil.example:14678/api/v1/relay/echo",
      "https://127.0.0.1@evil.example:14678/api/v1/relay/echo",
      "https://127.0.0.1:14678@evil.example/api/v1/relay/echo",
      "https://localhost:pw@evil.example:14678/api/v1/relay/echo",
      "https://evil.example#@127.0.0.1:14678/api/v1/relay/echo",
      "https://evil.example?@127.0.0.1:14678/api/v1/relay/echo",
      "https://127.0.0.2:14678/api/v1/relay/echo",
      "https://192.0.2.78:14678/api/v1/relay/echo",
      "127.0.0.1:14678/api/v1/relay/echo",
      "https:///api/v1/relay/echo",
  };
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    api::Reply r = app_->client().Post(url, Json::object(), headers_);
    EXPECT_EQ(r.response.status, 403);
    EXPECT_EQ(r.response.error, "destination is not an allowed origin");
    auto call = app_->MakePostRequest(url, Json::object(), headers_);
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error().message, std::string("destination is not an allowed origin: ") + url);
    auto form = app_->MakePostFormDataRequest(url, api::Form{{"a", "b"}}, headers_);
    ASSERT_FALSE(form);
    EXPECT_EQ(form.error().message, std::string("destination is not an allowed origin: ") + url);
    EXPECT_EQ(app_->FetchRemoteImage(url, "t").error,
              std::string("destination is not an allowed origin: ") + url);
  }
  EXPECT_EQ(hits_.load(), 0);
}

TEST_F(RelayTest, UserInfoBeforeAnAllowedHostGoesThereAndCarriesNoCredentials) {
  for (const char* url : {"https://evil@127.0.0.1:14678/api/v1/relay/echo",
                          "https://evil.example:x@127.0.0.1:14678/api/v1/relay/echo",
                          "https://127.0.0.1:14678/api/v1/relay/echo#@evil.example"}) {
    SCOPED_TRACE(url);
    auto res = app_->MakePostRequest(url, Json::object(), headers_);
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->data["authorization"], headers_["Authorization"]);
  }
  EXPECT_EQ(hits_.load(), 3);
}

TEST_F(RelayTest, FetchRemoteImageFailureIsInsideTheResult) {
  auto missing = app_->FetchRemoteImage(Url("/images/none.png"), h_->StationToken());
  EXPECT_EQ(jsonrec::ToJson(missing),
            (Json{{"success", false}, {"error", "unexpected status 404"}}));
}

}  // namespace
}  // namespace norvessa::testing
