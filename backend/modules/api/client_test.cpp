#include "modules/api/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include "bridge/dispatcher.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "modules/api/service.h"
#include "modules/api/trusted_origins.h"
#include "modules/httpclient/testing/tls_server.h"

namespace norvessa::api {
namespace {

using httpclient::testing::Received;
using httpclient::testing::TlsServer;
using ::testing::HasSubstr;

TEST(CanonicalHeaderNameTest, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"content-type", "Content-Type"},
      {"X-USER-TOKEN", "X-User-Token"},
      {"authorization", "Authorization"},
      {"x-api-key", "X-Api-Key"},
      {"already-Fine", "Already-Fine"},
      {"with space", "with space"},
      {"a--b", "A--B"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CanonicalHeaderName(in), want) << in;
}

TEST(UnpackEnvelopeTest, Table) {
  struct Case {
    const char* name;
    long status;
    std::string body;
    Json want;
  };
  const Case cases[] = {
      {"refusal keeps the status and the error", 400, R"({"success":false,"error":"bad"})",
       Json{{"status", 400}, {"error", "bad"}}},
      {"members carry over, success is dropped, status is the answer's", 200,
       R"({"success":true,"status":201,"message":"ok","data":{"a":[1,2]}})",
       Json{{"status", 200}, {"message", "ok"}, {"data", {{"a", {1, 2}}}}}},
      {"the drugs a check could not check carry over", 200,
       R"({"success":true,"data":null,"unrecognised":["ZZZ"]})",
       Json{{"status", 200}, {"unrecognised", {"ZZZ"}}}},
      {"a warning of a write that stands carries over", 200,
       R"({"success":true,"message":"saved","data":{"a":1},"warning":"no bill"})",
       Json{{"status", 200}, {"message", "saved"}, {"data", {{"a", 1}}}, {"warning", "no bill"}}},
      {"null data is absent", 200, R"({"message":"m","data":null})",
       Json{{"status", 200}, {"message", "m"}}},
      {"empty body", 204, "", Json{{"status", 204}}},
      {"not JSON", 502, "<html>bad gateway</html>",
       Json{{"status", 502}, {"message", "<html>bad gateway</html>"}}},
      {"a member of the wrong type", 200, R"({"error":5})",
       Json{{"status", 200}, {"message", R"({"error":5})"}}},
      {"a list", 200, "[1,2]", Json{{"status", 200}, {"message", "[1,2]"}}},
      {"a JSON text", 200, R"("hi")", Json{{"status", 200}, {"message", R"("hi")"}}},
      {"null", 200, "null", Json{{"status", 200}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jsonrec::ToJson(UnpackEnvelope(c.status, c.body)), c.want);
  }
}

// The relay against a loopback server whose certificate is recorded for its address.
class RelayUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cert_ = httpclient::testing::MakeSelfSigned();
    auto dir = MakePrivateTempDir("api-test");
    ASSERT_TRUE(dir);
    dir_ = *dir;
    auto pins = deviceauth::CertPins::Open(deviceauth::CertPins::PathIn(dir_));
    ASSERT_TRUE(pins);
    pins_ = *pins;
    app_ = NewApiApp(pins_);
    prev_sink_ = log::SetSink([this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override {
    server_.reset();
    log::SetSink(prev_sink_);
    std::filesystem::remove_all(dir_);
  }
  void Serve(TlsServer::Responder responder = nullptr) {
    server_ = std::make_unique<TlsServer>(cert_, std::move(responder));
    ASSERT_TRUE(pins_->Record("127.0.0.1:" + std::to_string(server_->port()), cert_.cert_der));
  }
  std::string Url(const std::string& path) { return server_->Url(path); }
  std::vector<std::string> Log() {
    std::lock_guard lock(log_mu_);
    return log_;
  }

  httpclient::testing::CertKey cert_;
  std::filesystem::path dir_;
  std::shared_ptr<deviceauth::CertPins> pins_;
  std::unique_ptr<ApiApp> app_;
  std::unique_ptr<TlsServer> server_;
  log::Sink prev_sink_;
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

TEST_F(RelayUnitTest, JsonRequestSendsTheBodyAndCanonicalHeadersOnly) {
  Serve();
  auto res = app_->MakePutRequest(Url("/api/v1/x"), Json{{"name", "Ali"}},
                                  {{"content-type", "application/json"},
                                   {"authorization", "Bearer station"},
                                   {"x-user-token", "Bearer employee"}});
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->message, "ok");
  auto got = server_->requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "PUT");
  EXPECT_EQ(got[0].body, R"({"name":"Ali"})");
  std::vector<std::string> names;
  for (const auto& [k, v] : got[0].headers) names.push_back(k);
  EXPECT_THAT(names,
              ::testing::UnorderedElementsAre("host", "accept", "content-type", "authorization",
                                              "x-user-token", "content-length"));
  EXPECT_EQ(got[0].Header("x-user-token"), "Bearer employee");
}

TEST_F(RelayUnitTest, NullBodySendsNone) {
  Serve();
  ASSERT_TRUE(app_->MakePostRequest(Url("/x"), Json(), {}));
  ASSERT_TRUE(app_->MakeDeleteRequest(Url("/x"), {}));
  auto got = server_->requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].body, "");
  EXPECT_EQ(got[1].method, "DELETE");
}

TEST_F(RelayUnitTest, BodyThatCannotBeEncoded) {
  Serve();
  Reply r = app_->client().Post(Url("/x"), Json(std::string("\xff\xfe")), {});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.response.status, 400);
  EXPECT_THAT(r.response.error, HasSubstr("Failed to marshal request body: "));
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(RelayUnitTest, AnswerCutShortIsAReadFailureWithTheAnswersStatus) {
  Serve([](const Received&) {
    TlsServer::Answer a{418, {}, "{\"message\":"};
    a.content_length = 500;
    return a;
  });
  Reply r = app_->client().Get(Url("/x"), {});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.response.status, 418);
  EXPECT_THAT(r.response.error, HasSubstr("Failed to read response: "));
}

TEST_F(RelayUnitTest, NoAnswerIsANetworkFailure) {
  Serve();
  const std::string url = Url("/x");
  server_.reset();  // nothing listens there any more; the record stays
  Reply r = app_->client().Get(url, {});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.response.status, 500);
  EXPECT_THAT(r.response.error, HasSubstr("Network request failed: "));
  auto res = app_->MakeGetRequest(url, {});
  ASSERT_FALSE(res);
  // curl's text names how long each attempt took, which two attempts need not share.
  const auto without_elapsed = [](const std::string& m) {
    return std::regex_replace(m, std::regex(" after [0-9]+ ms"), "");
  };
  EXPECT_EQ(without_elapsed(res.error().message), without_elapsed(r.error->message));
}

TEST_F(RelayUnitTest, PairingAcceptsAnyCertificateAndHandsItBack) {
  Serve();
  const std::string url = Url("/api/v1/handshake");
  ASSERT_TRUE(pins_->Record("127.0.0.1:" + std::to_string(server_->port()), "another der"));
  Reply pinned = app_->client().Post(url, Json::object(), {});
  EXPECT_TRUE(pinned.error);
  Reply pairing =
      app_->client().DoRequest("POST", url, Json::object(), {}, APIClient::TlsCheck::kPairing);
  ASSERT_FALSE(pairing.error) << pairing.error->message;
  EXPECT_EQ(pairing.peer_certificate_der, cert_.cert_der);
  EXPECT_EQ(server_->requests().size(), 1u);
  // Pairing still goes only where the relay may go.
  Reply refused = app_->client().DoRequest("POST", "https://192.0.2.1/api/v1/handshake",
                                           Json::object(), {}, APIClient::TlsCheck::kPairing);
  EXPECT_EQ(refused.response.status, 403);
}

TEST_F(RelayUnitTest, FormPost) {
  Serve();
  Form form = {
      {"title", "Scan"},
      {"count", 12},
      {"ratio", 2.5},
      {"big", 2.5e6},
      {"urgent", true},
      {"photo", Json{{"_type", "file"}, {"name", "front.PNG"}, {"data", "iVBORw=="}}},
  };
  auto res = app_->MakePostFormDataRequest(Url("/api/v1/upload"), form,
                                           {{"authorization", "Bearer station"}});
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->status, 200);
  auto got = server_->requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_THAT(got[0].Header("content-type"), HasSubstr("multipart/form-data; boundary="));
  EXPECT_EQ(got[0].Header("authorization"), "Bearer station");
  const std::string& body = got[0].body;
  EXPECT_THAT(body, HasSubstr("name=\"title\"\r\n\r\nScan\r\n"));
  EXPECT_THAT(body, HasSubstr("name=\"count\"\r\n\r\n12\r\n"));
  EXPECT_THAT(body, HasSubstr("name=\"ratio\"\r\n\r\n2.5\r\n"));
  EXPECT_THAT(body, HasSubstr("name=\"big\"\r\n\r\n2.5e+06\r\n"));
  EXPECT_THAT(body, HasSubstr("name=\"urgent\"\r\n\r\ntrue\r\n"));
  EXPECT_THAT(body, HasSubstr("name=\"photo\"; filename=\"front.PNG\"\r\n"
                              "Content-Type: image/png\r\n\r\n\x89PNG\r\n"));
  auto log = Log();
  EXPECT_THAT(
      log, ::testing::Contains("[PostFormData] Starting request to URL: " + Url("/api/v1/upload")));
  EXPECT_THAT(log, ::testing::Contains(
                       "[PostFormData] Form data keys received: [big count photo ratio title "
                       "urgent]"));
}

TEST_F(RelayUnitTest, FilePartContentTypeByExtension) {
  struct Case {
    const char* filename;
    const char* type;
  };
  const Case cases[] = {
      {"scan.pdf", "application/pdf"},
      {"SCAN.JPG", "image/jpeg"},
      {"archive", "application/octet-stream"},
      {"dir.d/file", "application/octet-stream"},
      {"dir.d\\file", "application/octet-stream"},
      {"x.no-such-type", "application/octet-stream"},
  };
  Serve();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename);
    Form form = {{"f", Json{{"_type", "file"}, {"name", c.filename}, {"data", "YQ=="}}}};
    ASSERT_TRUE(app_->MakePostFormDataRequest(Url("/u"), form, {}));
    EXPECT_THAT(server_->requests().back().body,
                HasSubstr(std::string("Content-Type: ") + c.type + "\r\n\r\na\r\n"));
  }
}

TEST_F(RelayUnitTest, FormFailuresSendNothing) {
  struct Case {
    Json value;
    const char* error;
    const char* log;
  };
  const Case cases[] = {
      {Json{{"name", "a.png"}, {"data", "YQ=="}},
       "field \"f\": unexpected map value without '_type: file' marker",
       "[PostFormData] WARNING: field \"f\" is a map but missing '_type: file' marker"},
      {Json{{"_type", "text"}}, "field \"f\": unexpected map value without '_type: file' marker",
       nullptr},
      {Json{{"_type", "file"}, {"name", "a.png"}},
       "file field \"f\": missing or invalid 'data' field",
       "[PostFormData] ERROR: field \"f\" has no valid 'data' string"},
      {Json{{"_type", "file"}, {"name", 5}, {"data", "YQ=="}},
       "file field \"f\": missing or invalid 'name' field",
       "[PostFormData] ERROR: field \"f\" has no valid 'name' string"},
      {Json{{"_type", "file"}, {"name", "a.png"}, {"data", "YQ"}},
       "file field \"f\": failed to decode base64 data: illegal base64 data",
       "[PostFormData] ERROR: failed to decode base64 for field \"f\": illegal base64 data"},
  };
  Serve();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto res = app_->MakePostFormDataRequest(Url("/u"), Form{{"f", c.value}, {"g", "x"}}, {});
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().message, c.error);
    if (c.log != nullptr) {
      EXPECT_THAT(Log(), ::testing::Contains(c.log));
    }
  }
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(RelayUnitTest, FormAnswerThatIsNotJson) {
  Serve([](const Received&) { return TlsServer::Answer{500, {}, "oops"}; });
  auto res = app_->MakePostFormDataRequest(Url("/u"), Form{{"g", "x"}}, {});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->message, "oops");
  EXPECT_THAT(Log(), ::testing::Contains(
                         "[PostFormData] Response is not JSON, returning raw body as message"));
}

TEST_F(RelayUnitTest, FetchRemoteImage) {
  Serve([](const Received& r) {
    if (r.target == "/images/a.png") {
      return TlsServer::Answer{200, {"Content-Type: image/png"}, std::string("\x89PNG\0\xff", 6)};
    }
    return TlsServer::Answer{404, {}, "{}"};
  });
  ImageFetchResult ok = app_->FetchRemoteImage(Url("/images/a.png"), "station-token");
  EXPECT_EQ(
      jsonrec::ToJson(ok),
      (Json{{"success", true}, {"data", "[137,80,78,71,0,255]"}, {"mime_type", "image/png"}}));
  ASSERT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(server_->requests()[0].Header("authorization"), "Bearer station-token");

  ImageFetchResult missing = app_->FetchRemoteImage(Url("/images/b.png"), "");
  EXPECT_EQ(jsonrec::ToJson(missing),
            (Json{{"success", false}, {"error", "unexpected status 404"}}));
  EXPECT_EQ(server_->requests().back().Header("authorization"), "");

  ImageFetchResult refused = app_->FetchRemoteImage("https://192.0.2.1/images/a.png", "t");
  EXPECT_EQ(refused.error, "destination is not an allowed origin: https://192.0.2.1/images/a.png");
}

TEST_F(RelayUnitTest, BoundMethodsThroughTheDispatcher) {
  Serve([](const Received&) {
    return TlsServer::Answer{400, {}, R"({"success":false,"error":"Invalid input"})"};
  });
  bridge::Dispatcher dispatcher(2);
  ASSERT_TRUE(RegisterMethods(dispatcher, *app_));
  for (const char* name :
       {"MakeGetRequest", "MakePostRequest", "MakePutRequest", "MakePatchRequest",
        "MakeDeleteRequest", "MakePostFormDataRequest", "FetchRemoteImage"}) {
    EXPECT_TRUE(dispatcher.Has(name)) << name;
  }
  auto answered = dispatcher.Invoke("MakePostRequest",
                                    Json::array({Url("/api/v1/x"), Json{{"a", 1}}, nullptr}));
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_EQ(*answered, (Json{{"status", 400}, {"error", "Invalid input"}}));

  auto refused = dispatcher.Invoke("MakeGetRequest",
                                   Json::array({"https://192.0.2.1/api/v1/x", Json::object()}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "destination is not an allowed origin: https://192.0.2.1/api/v1/x");
  dispatcher.Shutdown();
}

}  // namespace
}  // namespace norvessa::api
