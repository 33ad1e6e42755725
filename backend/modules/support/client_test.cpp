/*
 * Runs the support client against a fake cloud service over TLS and checks both sides: what the
 * service received and which error the caller gets. The fixture provides a temporary directory and
 * a client that trusts the fake's CA; a Station supplies the device's manager and, unless told
 * otherwise, its credentials. The cases cover a signed request, answers judged by their envelope,
 * an unreachable or untrusted service, and a call without credentials. The last test needs no
 * service and checks only how errors are recognised.
 */
#include "modules/support/client.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/base/files.h"
#include "modules/support/testing/cloud.h"

namespace norvessa::support {
namespace {

namespace fs = std::filesystem;
using testing::FakeCloud;
using testing::Station;
using httpclient::testing::TlsServer;

// The result is a fixed point in time, so a new one is made for each call; a shared one would
// leave the later calls less time.
Deadline In(std::chrono::seconds s) { return std::chrono::steady_clock::now() + s; }

class SupportClientTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakePrivateTempDir("support-client-test").value(); }
  void TearDown() override {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the teardown.
    fs::remove_all(dir_, ec);
  }
  std::shared_ptr<Client> ClientFor(const FakeCloud& cloud, const Station& station) {
    // The fake's certificate comes from a test CA, so the client must be given that CA; the app
    // version is left empty.
    return NewClient(cloud.Endpoint(), station.manager, {cloud.Trust(), ""});
  }
  fs::path dir_;
};

TEST_F(SupportClientTest, SendMessagePostsTheSignedRequest) {
  FakeCloud cloud([](const auto&) { return FakeCloud::Accepted(); });
  Station station(dir_, cloud);
  auto client = ClientFor(cloud, station);
  // NewClient trims the endpoint, so the paths can be appended as they are.
  EXPECT_FALSE(client->base_url().ends_with("/"));

  auto sent = client->SendMessage(In(std::chrono::seconds(8)), "hello — there", std::nullopt);
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->id, "m-1");
  EXPECT_EQ(sent->conversation_id, "c-1");

  auto with_list = client->SendMessage(In(std::chrono::seconds(8)), "x", std::vector<std::string>{"a1"});
  ASSERT_TRUE(with_list);

  auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  // The account ID is escaped for the query: a space becomes "+" and an ampersand "%26". Left
  // bare, the ampersand would end the value early.
  EXPECT_EQ(r.target, "/v1/clinics/support/messages?accountId=acct+7%26x");
  EXPECT_EQ(r.body, R"({"body":"hello — there","attachmentIds":null})");
  EXPECT_EQ(requests[1].body, R"({"body":"x","attachmentIds":["a1"]})");
  EXPECT_EQ(r.Header("content-type"), "application/json");
  EXPECT_EQ(r.Header("x-api-key"), testing::kApiKey);
  EXPECT_EQ(r.Header("x-installation-id"), station.credentials->InstallationID().value());
  // A fixed value can be expected because the timestamp comes from the manager's clock, not from
  // the system's.
  EXPECT_EQ(r.Header("x-device-timestamp"), "1800000000");
  EXPECT_EQ(r.Header("x-device-public-key"), station.manager->DevicePublicKey().value());
  EXPECT_TRUE(cloud.SignatureValid(r, *station.manager));
  // The second request has another body, so its signature is checked on its own.
  EXPECT_TRUE(cloud.SignatureValid(requests[1], *station.manager));
}

TEST_F(SupportClientTest, AnswersAreTakenByTheirEnvelope) {
  struct Case {
    const char* name;
    TlsServer::Answer answer;
    bool rejected;
    const char* text;
  };
  // The statuses are chosen to mislead: a 500 with a readable refusal is a rejection carrying the
  // service's text, while a 200 with an HTML page is an unexpected response.
  const Case cases[] = {
      {"refused with status 500", FakeCloud::Refused("conversation closed", 500), true,
       "conversation closed"},
      {"refused without a text", FakeCloud::Refused(""), true,
       "Norvessa's server refused the request"},
      {"html page with status 200", {200, {"Content-Type: text/html"}, "<html>hi</html>"}, false,
       "Norvessa's server sent an unexpected response"},
      {"envelope without success", {200, {}, R"({"data":{}})"}, true,
       "Norvessa's server refused the request"},
      {"success of the wrong type", {200, {}, R"({"success":"yes"})"}, false,
       "Norvessa's server sent an unexpected response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCloud cloud([&](const auto&) { return c.answer; });
    // A directory of its own per case keeps one station's files away from the next.
    Station station(dir_ / c.name, cloud);
    auto sent = ClientFor(cloud, station)->SendMessage(In(std::chrono::seconds(8)), "x", {});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message, c.text);
    EXPECT_EQ(IsRejected(sent.error()), c.rejected);
    // In all these cases an answer arrived, so none may look like a lost connection.
    EXPECT_FALSE(IsOffline(sent.error()));
  }
}

TEST_F(SupportClientTest, UnreachableServiceIsOffline) {
  FakeCloud cloud(nullptr);
  Station station(dir_, cloud);
  std::string endpoint;
  {
    FakeCloud gone(nullptr);
    // The endpoint outlives its server: when the block ends the fake is gone, and the address has
    // nothing behind it.
    endpoint = gone.Endpoint();
  }
  auto client = NewClient(endpoint, station.manager, {cloud.Trust(), ""});
  auto sent = client->SendMessage(In(std::chrono::seconds(8)), "x", {});
  ASSERT_FALSE(sent);
  EXPECT_TRUE(IsOffline(sent.error()));
  EXPECT_EQ(sent.error().message, "offline");

  // A certificate the client does not trust is out of reach too.
  httpclient::testing::CaAndLeaf other = httpclient::testing::MakeCaAndLeaf();
  // The service is running this time, but its certificate was issued by a different CA than the
  // one this client trusts.
  auto untrusted =
      NewClient(cloud.Endpoint(), station.manager, {httpclient::Trust::CustomCa(other.ca.cert_pem), ""});
  auto refused = untrusted->SendMessage(In(std::chrono::seconds(8)), "x", {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(IsOffline(refused.error()));
  // The handshake fails before any HTTP is sent, so the service has seen no request.
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(SupportClientTest, NothingIsSentWithoutCredentials) {
  FakeCloud cloud([](const auto&) { return FakeCloud::Accepted(); });
  Station station(dir_, cloud, /*with_credentials=*/false);
  auto sent = ClientFor(cloud, station)->SendMessage(In(std::chrono::seconds(8)), "x", {});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "account credentials are missing");
  // The service would have accepted the message, so an empty list shows that the call stopped
  // before sending.
  EXPECT_TRUE(cloud.requests().empty());
}

TEST(SupportErrorsTest, OfflineIsKnownByIdentityNotByText) {
  EXPECT_TRUE(IsOffline(OfflineError()));
  EXPECT_FALSE(IsOffline(RejectedError("offline")));
  // This error has the right text but not the code, the opposite half of the check to the line
  // above.
  EXPECT_FALSE(IsOffline(MakeError("offline")));
  EXPECT_TRUE(IsRejected(RejectedError("no")));
  EXPECT_FALSE(IsRejected(OfflineError()));
}

}  // namespace
}  // namespace norvessa::support
