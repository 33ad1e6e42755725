// The restore calls against a small HTTPS server that answers what each case needs: the
// answers the real service never sends (missing keys, rows that are no records, cursors in
// other forms or that do not read), and the requests the loop makes of them.

#include "modules/sync/restore_client.h"

#include <gtest/gtest.h>

#include <functional>

#include "modules/httpclient/testing/tls_server.h"

namespace norvessa::sync {
namespace {

namespace ht = httpclient::testing;
namespace wire = sync::wire;

const CallCredentials kRestoreCreds{"acc-1", "api-key", "inst-1"};
const wire::Kind& Patients() { return *wire::KindOfPushKey("patients"); }

// Exactly 200 rows, the page size, so the loop takes the page as full and goes on to read its
// serverTime. Another prefix gives a second page ids of its own.
std::string FullPage(const std::string& server_time, const std::string& prefix = "p-") {
  Json rows = Json::array();
  for (int i = 0; i < 200; ++i) rows.push_back(Json{{"id", prefix + std::to_string(i)}});
  return Json{{"patients", rows}, {"serverTime", server_time}}.dump();
}

// Answers the n-th request (from 0) with `pages[n]`, then with an empty page.
struct Service {
  // Read when a request arrives, not when the server starts, so a case can fill it after
  // construction but must do so before its first call.
  std::vector<ht::TlsServer::Answer> pages;
  ht::CaAndLeaf pki = ht::MakeCaAndLeaf();
  ht::TlsServer server{pki.leaf, [this](const ht::Received&) {
                         std::size_t n = served++;
                         if (n < pages.size()) return pages[n];
                         // This page is short, so it ends a loop that has used up its prepared
                         // pages: a case with one full page sees two requests.
                         return ht::TlsServer::Answer{200, {}, "{\"patients\":[]}"};
                       }};
  std::size_t served = 0;

  Client MakeClient() {
    ClientOptions o;
    o.server_url = "https://localhost:" + std::to_string(server.port());
    o.app_version = "1.0.17";
    // The server's certificate comes from a CA made for the case, so the client must be given that
    // CA to accept the connection.
    o.ca_pem = pki.ca.cert_pem;
    o.keys.signing_key = [] { return Result<std::string>(std::string(32, 'k')); };
    o.keys.public_key = [] { return Result<std::string>("PUBKEY="); };
    return Client(std::move(o));
  }
};

ht::TlsServer::Answer Ok200(std::string body) { return {200, {}, std::move(body)}; }

TEST(RestoreClientTest, APageIsReadAsThePullAnswerOfItsKind) {
  struct Case {
    std::string name, body;
    std::size_t rows;
    std::string error;  // prefix; empty: success
  };
  // The first three cases pin what is tolerated: an absent list, a null one and keys nobody reads.
  // The others pin the refusals, and the row errors also pin the index: with a good row at 0 and
  // the number 7 at 1, the place must read patients[1].
  const std::vector<Case> cases = {
      {"no answer key", "{\"serverTime\":\"2026-03-01T10:00:00.000Z\"}", 0, ""},
      {"a null answer key", "{\"patients\":null}", 0, ""},
      {"unknown keys are passed over", "{\"patients\":[{\"id\":\"p-1\"}],\"more\":1}", 1, ""},
      {"not JSON", "<html>", 0, "[json.exception.parse_error"},
      {"not an object", "[]", 0, "invalid restore answer: body: not an object"},
      {"rows not a list", "{\"patients\":{}}", 0, "invalid restore answer: patients: not a list"},
      {"a row that is no object", "{\"patients\":[{\"id\":\"p-1\"},7]}", 0,
       "invalid restore answer: patients[1]: not an object"},
      {"a row without a text id", "{\"patients\":[{\"id\":12}]}", 0,
       "invalid restore answer: patients[0]: id: missing or not a text"},
      {"a serverTime that is no text", "{\"patients\":[],\"serverTime\":5}", 0,
       "invalid restore answer: serverTime: not a text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case starts the request counter at 0, so the case's only answer goes
    // to its first call.
    Service service;
    service.pages = {Ok200(c.body)};
    auto client = service.MakeClient();
    auto page = Restore(client, kRestoreCreds, Patients(), kRestoreEpoch, 200);
    if (c.error.empty()) {
      ASSERT_TRUE(page) << page.error().message;
      EXPECT_EQ(page->rows.size(), c.rows);
    } else {
      ASSERT_FALSE(page);
      // Only the beginning is compared, because the JSON parser adds position details of its own
      // after its error name.
      EXPECT_TRUE(page.error().message.starts_with(c.error)) << page.error().message;
    }
  }
}

TEST(RestoreClientTest, TheStatusReadsAMissingEnabledAsNotEnabled) {
  struct Case {
    std::string body;
    bool enabled;
    std::string error;
  };
  // An absent key means not enabled, but a key of the wrong type is an error and must not pass for
  // false.
  const std::vector<Case> cases = {
      {"{}", false, ""},
      {"{\"enabled\":true}", true, ""},
      {"{\"enabled\":false}", false, ""},
      {"{\"enabled\":\"yes\"}", false, "invalid restore answer: enabled: not a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Service service;
    service.pages = {Ok200(c.body)};
    auto client = service.MakeClient();
    auto status = RestoreStatus(client, kRestoreCreds);
    if (c.error.empty()) {
      ASSERT_TRUE(status) << status.error().message;
      EXPECT_EQ(*status, c.enabled);
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().message, c.error);
    }
    // The request is checked in the refused case as well, since the refusal comes from the answer
    // and not from the call. The account id in the target is the one in the credentials.
    auto r = service.server.requests().at(0);
    EXPECT_EQ(r.target, "/v1/clinics/sync/restore/status?accountId=acc-1");
  }
}

TEST(RestoreClientTest, TheLoopFollowsTheCursorAndStopsOnWhatCannotContinue) {
  struct Case {
    std::string name;
    std::vector<ht::TlsServer::Answer> pages;
    // One entry for each request expected, the failing one included.
    std::vector<std::string> sinces;  // the cursors the loop sent, escaped
    std::size_t rows;
    std::string error;
  };
  // The server records the target as sent, so the colons of a cursor appear percent-encoded.
  const std::string epoch = "1970-01-01T00%3A00%3A00.000Z";
  // In the successful cases the second request must carry the first page's time in canonical form,
  // whether it lacked milliseconds or had an offset. The repeated row gives 200 + 1 = 201, since
  // the loop does not merge ids. The standing cursor is written in two forms, 10:00:00.000Z and
  // 10:00:00Z, which are equal once normalised; the q- ids show that new rows do not excuse it.
  // The time in 1969 lies before the epoch cursor, so the very first page is refused.
  const std::vector<Case> cases = {
      {"no milliseconds",
       {Ok200(FullPage("2024-05-01T10:00:00Z"))},
       {epoch, "2024-05-01T10%3A00%3A00.000Z"},
       200,
       ""},
      {"an offset is brought to UTC",
       {Ok200(FullPage("2024-05-01T12:00:00+02:00"))},
       {epoch, "2024-05-01T10%3A00%3A00.000Z"},
       200,
       ""},
      {"a row that two pages carry comes twice, for the caller to keep the last",
       {Ok200(FullPage("2024-05-01T10:00:00.000Z")),
        Ok200("{\"patients\":[{\"id\":\"p-0\",\"v\":2}],\"serverTime\":\"2024-05-01T10:00:00."
              "001Z\"}")},
       {epoch, "2024-05-01T10%3A00%3A00.000Z"},
       201,
       ""},
      {"a cursor that does not read",
       {Ok200(FullPage("soon"))},
       {epoch},
       0,
       "invalid timestamp \"soon\""},
      {"a full page without a cursor",
       {Ok200(FullPage("").substr(0))},
       {epoch},
       0,
       "invalid timestamp \"\""},
      {"a cursor that stands still",
       {Ok200(FullPage("2024-05-01T10:00:00.000Z")), Ok200(FullPage("2024-05-01T10:00:00Z", "q-"))},
       {epoch, "2024-05-01T10%3A00%3A00.000Z"},
       0,
       "the cloud's restore cursor for patients did not advance"},
      {"a cursor that goes back",
       {Ok200(FullPage("1969-12-31T23:59:59.999Z"))},
       {epoch},
       0,
       "the cloud's restore cursor for patients did not advance"},
      {"a failure on the third page drops the first two",
       {Ok200(FullPage("2024-05-01T10:00:00.000Z")),
        Ok200(FullPage("2024-05-01T11:00:00.000Z")),
        {500, {}, "{\"error\":\"boom\"}"}},
       {epoch, "2024-05-01T10%3A00%3A00.000Z", "2024-05-01T11%3A00%3A00.000Z"},
       0,
       "GET /v1/clinics/sync/patients/restore returned HTTP 500"},
      {"426 on a page",
       {{426, {}, "{}"}},
       {epoch},
       0,
       "app update required before sync can continue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Service service;
    // Set before the client makes its first call, as the handler picks its answer by request
    // number.
    service.pages = c.pages;
    auto client = service.MakeClient();
    auto rows = FetchAll(client, kRestoreCreds, Patients());
    if (c.error.empty()) {
      ASSERT_TRUE(rows) << rows.error().message;
      EXPECT_EQ(rows->size(), c.rows);
    } else {
      // A failure leaves no partial list: after two good pages and an HTTP 500 the caller gets the
      // error alone, not 400 rows.
      ASSERT_FALSE(rows);
      EXPECT_EQ(rows.error().message, c.error);
    }
    auto requests = service.server.requests();
    // An equal count shows that nothing was sent after the loop gave up and that a failed page was
    // not asked for again. It must hold before the loop below indexes the cursors.
    ASSERT_EQ(requests.size(), c.sinces.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].method, "GET");
      // The whole target is compared, which also pins the path, the limit of 200 and the order of
      // the parameters.
      EXPECT_EQ(requests[i].target,
                "/v1/clinics/sync/patients/restore?accountId=acc-1&limit=200&since=" + c.sinces[i]);
      EXPECT_EQ(requests[i].Header("content-type"), "") << "no body";
    }
  }
}

TEST(RestoreClientTest, ThirtyFiveKindsAreRestoredAndNoOtherIsAsked) {
  auto kinds = RestoredKinds();
  // Must agree with kRestoredKindCount in restore.h, from which the run's total of 2 * 35 + 4 = 74
  // steps is worked out. A kind that gains or loses its restore path changes both.
  EXPECT_EQ(kinds.size(), 35u);
  Service service;
  auto client = service.MakeClient();
  auto never =
      Restore(client, kRestoreCreds, *wire::KindOfPushKey("paymentRevisions"), kRestoreEpoch, 200);
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().message, "paymentRevisions is never restored");
  // The refusal has to come before the call, so the server must have seen no request at all.
  EXPECT_TRUE(service.server.requests().empty());
}

}  // namespace
}  // namespace norvessa::sync
