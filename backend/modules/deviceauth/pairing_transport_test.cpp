#include "modules/deviceauth/pairing_transport.h"

#include <gtest/gtest.h>

#include "core/base/files.h"
#include "modules/httpclient/testing/tls_server.h"

namespace norvessa::deviceauth {
namespace {
namespace fs = std::filesystem;
using httpclient::testing::TlsServer;

class PairingTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakePrivateTempDir("nv-pairing-transport").value();
    pins_ = CertPins::Open(CertPins::PathIn(dir_)).value();
  }
  void TearDown() override { fs::remove_all(dir_); }

  HttpPairingTransport Transport() { return HttpPairingTransport(api::NewAPIClient(pins_), pins_); }

  fs::path dir_;
  std::shared_ptr<CertPins> pins_;
  httpclient::testing::CertKey cert_ = httpclient::testing::MakeSelfSigned();
};

TEST_F(PairingTransportTest, PostsJsonToAnyCertificateAndHandsBackTheOneShown) {
  TlsServer server(cert_, [](const httpclient::testing::Received&) {
    return TlsServer::Answer{200,
                             {"Content-Type: application/json"},
                             R"({"success":true,"data":{"encrypted_token":"x"}})"};
  });
  auto transport = Transport();
  auto answer = transport.PostJSON(server.Url("/api/v1/handshake"), Json{{"nonce", "n"}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->Status, 200);
  EXPECT_EQ(answer->CertificateDER, cert_.cert_der);
  ASSERT_TRUE(answer->Data);
  EXPECT_EQ((*answer->Data)["encrypted_token"], "x");
  auto got = server.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/api/v1/handshake");
  EXPECT_EQ(got[0].Header("content-type"), "application/json");
  EXPECT_EQ(got[0].body, R"({"nonce":"n"})");
}

TEST_F(PairingTransportTest, AnswerBodiesReadAsTheRelayReadsThem) {
  struct Case {
    int status;
    std::string body;
    std::string error;
    bool data;
  };
  const Case cases[] = {
      {401, R"({"success":false,"error":"Handshake already used"})", "Handshake already used",
       false},
      {500, "<html>oops</html>", "", false},
      {400, R"({"error":7,"data":{}})", "", false},  // a member of the wrong type
      {200, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    TlsServer server(cert_, [&](const httpclient::testing::Received&) {
      return TlsServer::Answer{c.status, {}, c.body};
    });
    auto answer = Transport().PostJSON(server.Url("/api/v1/handshake"), Json::object());
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->Status, c.status);
    EXPECT_EQ(answer->Error, c.error);
    EXPECT_EQ(answer->Data.has_value(), c.data);
  }
}

TEST_F(PairingTransportTest, DestinationNotAllowedIsRefusedBeforeAnything) {
  // Only loopback names and the discovered server are allowed; nothing was discovered.
  for (std::string url :
       {"https://10.0.0.9:14678/api/v1/handshake", "not a url", "https://10.0.0.9@127.0.0.1:1/x"}) {
    SCOPED_TRACE(url);
    auto answer = Transport().PostJSON(url, Json::object());
    if (url.find('@') != std::string::npos) {
      // User-info does not hide the host: 127.0.0.1 is asked (and nobody listens there).
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().message.find("not an allowed origin"), std::string::npos);
      continue;
    }
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "destination is not an allowed origin: " + url);
  }
  EXPECT_FALSE(pins_->Lookup("10.0.0.9:14678"));
}

TEST_F(PairingTransportTest, RecordGoesToTheStationsCertificateRecord) {
  auto transport = Transport();
  ASSERT_TRUE(transport.RecordCertificate("127.0.0.1:14678", cert_.cert_der));
  EXPECT_EQ(pins_->Lookup("127.0.0.1:14678"), httpclient::CertificateDigest(cert_.cert_der));
  ASSERT_TRUE(transport.RecordCertificate("127.0.0.1:14678", "another"));
  EXPECT_EQ(pins_->Lookup("127.0.0.1:14678"), httpclient::CertificateDigest("another"));
}

}  // namespace
}  // namespace norvessa::deviceauth
