#include "modules/httpclient/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "modules/httpclient/testing/tls_server.h"

namespace norvessa::httpclient {
namespace {

using testing::CertKey;
using ::testing::HasSubstr;
using testing::TlsServer;

Request Get(const std::string& url, Trust trust) {
  Request r;
  r.url = *Url::Parse(url);
  r.trust = std::move(trust);
  r.timeout = std::chrono::seconds(5);
  return r;
}

class TrustModeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    self_ = new CertKey(testing::MakeSelfSigned());
    other_ = new CertKey(testing::MakeSelfSigned());
    chain_ = new testing::CaAndLeaf(testing::MakeCaAndLeaf());
    other_chain_ = new testing::CaAndLeaf(testing::MakeCaAndLeaf());
  }
  static void TearDownTestSuite() {
    delete self_;
    delete other_;
    delete chain_;
    delete other_chain_;
  }
  static CertKey* self_;
  static CertKey* other_;
  static testing::CaAndLeaf* chain_;
  static testing::CaAndLeaf* other_chain_;
  Client client_;
};
CertKey* TrustModeTest::self_ = nullptr;
CertKey* TrustModeTest::other_ = nullptr;
testing::CaAndLeaf* TrustModeTest::chain_ = nullptr;
testing::CaAndLeaf* TrustModeTest::other_chain_ = nullptr;

TEST_F(TrustModeTest, EachModeAcceptsExactlyWhatItShould) {
  struct Case {
    const char* name;
    bool ca_signed_server;  // else the self-signed one
    Trust trust;
    bool accepted;
    bool reports_certificate;
  };
  const Case cases[] = {
      {"pinned to the shown certificate", false, Trust::Pinned(CertificateDigest(self_->cert_der)),
       true, true},
      {"pinned to another certificate", false, Trust::Pinned(CertificateDigest(other_->cert_der)),
       false, false},
      {"pinned to the leaf of a chain", true,
       Trust::Pinned(CertificateDigest(chain_->leaf.cert_der)), true, true},
      {"pinned to the CA, not the leaf", true,
       Trust::Pinned(CertificateDigest(chain_->ca.cert_der)), false, false},
      {"any certificate, self-signed", false, Trust::AnyCertificate(), true, true},
      {"system store refuses self-signed", false, Trust::System(), false, false},
      {"system store refuses an unknown CA", true, Trust::System(), false, false},
      {"injected CA accepts its leaf", true, Trust::CustomCa(chain_->ca.cert_pem), true, false},
      {"injected CA refuses another CA's leaf", true, Trust::CustomCa(other_chain_->ca.cert_pem),
       false, false},
      {"injected CA refuses a self-signed server", false, Trust::CustomCa(chain_->ca.cert_pem),
       false, false},
      {"system store plus a CA accepts that CA's leaf", true,
       Trust::SystemPlusCa(chain_->ca.cert_pem), true, false},
      {"system store plus a CA refuses another CA's leaf", true,
       Trust::SystemPlusCa(other_chain_->ca.cert_pem), false, false},
      {"system store plus a CA refuses a self-signed server", false,
       Trust::SystemPlusCa(chain_->ca.cert_pem), false, false},
      // The fixture's two CAs share one subject name, so the first certificate here is another kind.
      {"system store plus two certificates accepts the second one's leaf", true,
       Trust::SystemPlusCa(self_->cert_pem + chain_->ca.cert_pem), true, false},
      {"system store plus text that holds no certificate refuses", true,
       Trust::SystemPlusCa("not a certificate"), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CertKey& served = c.ca_signed_server ? chain_->leaf : *self_;
    TlsServer server(served);
    Outcome out = client_.Exchange(Get(server.Url("/x"), c.trust));
    if (c.accepted) {
      ASSERT_FALSE(out.error) << out.error->message;
      EXPECT_EQ(out.response.status, 200);
      EXPECT_EQ(server.requests().size(), 1u);
    } else {
      ASSERT_TRUE(out.error);
      EXPECT_EQ(out.response.status, 0);
      EXPECT_TRUE(server.requests().empty()) << "a request was sent despite the TLS failure";
    }
    if (c.reports_certificate) {
      EXPECT_EQ(out.response.peer_certificate_der, served.cert_der);
    }
  }
}

TEST_F(TrustModeTest, PinMismatchSaysSo) {
  TlsServer server(*self_);
  auto sent = client_.Send(Get(server.Url(), Trust::Pinned(CertificateDigest(other_->cert_der))));
  ASSERT_FALSE(sent);
  EXPECT_THAT(sent.error().message, HasSubstr("not the one recorded at pairing"));
  EXPECT_FALSE(client_.Send(Get(server.Url(), Trust::Pinned(""))));
}

TEST_F(TrustModeTest, InjectedCaChecksTheHostName) {
  // The leaf names localhost and 127.0.0.1; "127.0.0.2" is loopback too but not named.
  TlsServer server(chain_->leaf);
  std::string url = "https://127.0.0.2:" + std::to_string(server.port()) + "/";
  // The server listens on 127.0.0.1 only, so refusal may come at connect or at the name
  // check; either way nothing is sent.
  EXPECT_FALSE(client_.Send(Get(url, Trust::CustomCa(chain_->ca.cert_pem))));
  auto by_name = client_.Send(Get("https://localhost:" + std::to_string(server.port()) + "/",
                                  Trust::CustomCa(chain_->ca.cert_pem)));
  EXPECT_TRUE(by_name) << by_name.error().message;
  EXPECT_FALSE(client_.Send(Get(url, Trust::SystemPlusCa(chain_->ca.cert_pem))));
}

TEST_F(TrustModeTest, AnInjectedCaNeverReachesAnotherTrustSetting) {
  TlsServer server(chain_->leaf);
  ASSERT_TRUE(client_.Send(Get(server.Url("/a"), Trust::SystemPlusCa(chain_->ca.cert_pem))));
  // Same client, same server, kept connections and all: the system store alone refuses.
  EXPECT_FALSE(client_.Send(Get(server.Url("/b"), Trust::System())));
  EXPECT_TRUE(client_.Send(Get(server.Url("/c"), Trust::SystemPlusCa(chain_->ca.cert_pem))));
  EXPECT_FALSE(client_.Send(Get(server.Url("/d"), Trust::SystemPlusCa(other_chain_->ca.cert_pem))));
}

class ExchangeTest : public TrustModeTest {
 protected:
  Request Pinned(const TlsServer& s, const std::string& path = "/") {
    return Get(s.Url(path), Trust::Pinned(CertificateDigest(self_->cert_der)));
  }
};

TEST_F(ExchangeTest, SendsWhatItIsGivenAndNothingOfItsOwn) {
  TlsServer server(*self_, [](const testing::Received&) {
    return TlsServer::Answer{201, {"X-Mixed-Case: Yes", "Content-Type: text/plain"}, "made"};
  });
  Request r = Pinned(server, "/api/v1/things?q=1");
  r.method = "PUT";
  r.body = R"({"a":1})";
  r.headers = {{"Authorization", "Bearer abc"}, {"X-User-Token", "Bearer def"}};
  auto sent = client_.Send(r);
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->status, 201);
  EXPECT_EQ(sent->body, "made");
  EXPECT_EQ(sent->Header("x-mixed-case"), "Yes");
  EXPECT_EQ(sent->Header("content-type"), "text/plain");

  auto got = server.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "PUT");
  EXPECT_EQ(got[0].target, "/api/v1/things?q=1");
  EXPECT_EQ(got[0].body, R"({"a":1})");
  EXPECT_EQ(got[0].Header("authorization"), "Bearer abc");
  EXPECT_EQ(got[0].Header("x-user-token"), "Bearer def");
  EXPECT_EQ(got[0].Header("content-type"), "");
  EXPECT_EQ(got[0].Header("expect"), "");
}

TEST_F(ExchangeTest, MethodsWithAndWithoutBody) {
  TlsServer server(*self_);
  for (const char* method : {"GET", "DELETE", "POST", "PATCH"}) {
    SCOPED_TRACE(method);
    Request r = Pinned(server);
    r.method = method;
    ASSERT_TRUE(client_.Send(r));
  }
  auto got = server.requests();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[1].method, "DELETE");
  EXPECT_EQ(got[2].method, "POST");
  EXPECT_EQ(got[3].method, "PATCH");
}

TEST_F(ExchangeTest, UserInfoOfTheUrlIsNeverSentAsCredentials) {
  TlsServer server(*self_);
  Request r = Get("https://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/",
                  Trust::Pinned(CertificateDigest(self_->cert_der)));
  ASSERT_TRUE(client_.Send(r));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].Header("authorization"), "");
}

TEST_F(ExchangeTest, MultipartForm) {
  TlsServer server(*self_);
  Request r = Pinned(server, "/upload");
  r.method = "POST";
  r.form = std::vector<FormPart>{
      {"note", "hello", std::nullopt, ""},
      {"file", std::string("\x89PNG\0", 5), "scan.png", "image/png"},
  };
  ASSERT_TRUE(client_.Send(r));
  auto got = server.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_THAT(got[0].Header("content-type"), HasSubstr("multipart/form-data; boundary="));
  EXPECT_THAT(got[0].body, HasSubstr("Content-Disposition: form-data; name=\"note\"\r\n\r\nhello"));
  EXPECT_THAT(got[0].body, HasSubstr("name=\"file\"; filename=\"scan.png\"\r\n"
                                     "Content-Type: image/png\r\n\r\n" +
                                     std::string("\x89PNG\0", 5)));
}

TEST_F(ExchangeTest, ResponseCapRefusesALargerBodyButReportsTheStatus) {
  TlsServer server(*self_, [](const testing::Received&) {
    return TlsServer::Answer{200, {}, std::string(1000, 'x')};
  });
  Request r = Pinned(server);
  r.max_response_bytes = 100;
  Outcome out = client_.Exchange(r);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->message, "response body exceeds 100 bytes");
  EXPECT_EQ(out.response.status, 200);
  EXPECT_EQ(out.response.body, "");
  r.max_response_bytes = 1000;
  EXPECT_TRUE(client_.Send(r));
}

TEST_F(ExchangeTest, OverallTimeout) {
  TlsServer server(*self_, [](const testing::Received&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    return TlsServer::Answer{};
  });
  Request r = Pinned(server);
  r.timeout = std::chrono::milliseconds(200);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(client_.Send(r));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(750));
}

TEST_F(ExchangeTest, ProxyEnvironmentIsIgnored) {
  TlsServer server(*self_);
  for (const char* var : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::setenv(var, "http://127.0.0.1:9", 1);
  }
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  auto sent = client_.Send(Pinned(server));
  for (const char* var : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(var);
  }
  EXPECT_TRUE(sent) << sent.error().message;
}

TEST_F(ExchangeTest, RefusedBeforeSending) {
  TlsServer server(*self_);
  struct Case {
    const char* name;
    Request request;
  };
  Request plain = Pinned(server);
  plain.url = *Url::Parse("http://127.0.0.1:" + std::to_string(server.port()) + "/");
  Request injected = Pinned(server);
  injected.headers = {{"X-A", "1\r\nX-Injected: 2"}};
  Request bad_name = Pinned(server);
  bad_name.headers = {{"X A", "1"}};
  Request no_url;
  Case cases[] = {{"plain http", plain},
                  {"line break in a header value", injected},
                  {"space in a header name", bad_name},
                  {"no URL", no_url}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(client_.Send(c.request));
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ExchangeTest, ConcurrentRequestsShareOneClient) {
  TlsServer server(*self_);
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      if (client_.Send(Pinned(server))) ok++;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 6);
}

}  // namespace
}  // namespace norvessa::httpclient
