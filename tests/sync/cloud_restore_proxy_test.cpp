// The station's restore fetch through an HTTPS proxy between it and the real program. The
// proxy passes every request on as it came and hands back the service's answer, except where
// a case makes it change one: a full page whose cursor is set back to the page's own
// `since`, or the service stopped once two pages have gone through.

#include <gtest/gtest.h>

#include "core/http/query.h"
#include "modules/httpclient/url.h"
#include "modules/sync/restore_client.h"
#include "tests/sync/fault_proxy.h"
#include "tests/sync/restore_fixture.h"

namespace norvessa::testing {
namespace {

namespace ht = httpclient::testing;
namespace wire = sync::wire;

// The pointer from the lookup is dereferenced unchecked, so the key must be one KindOfPushKey
// knows.
const wire::Kind& Patients() { return *wire::KindOfPushKey("patients"); }

// Ids run from p-0 to p-(n-1) and are therefore distinct, while every row carries the same
// timestamp.
std::vector<Json> PatientRecords(int n) {
  std::vector<Json> rows;
  for (int i = 0; i < n; ++i) {
    rows.push_back(RecordOf(Patients(), "p-" + std::to_string(i), "2026-03-01T10:00:00.000Z"));
  }
  return rows;
}

class CloudRestoreProxyTest : public RestoreServiceTest {
 protected:
  // Requests go to the proxy's address and its CA is the one given to the client. The keys come
  // from `station`, so pass the same station to Creds, or the keys and the installation id would
  // belong to different stations. The clock is set from the service's time at the moment of this
  // call.
  sync::Client ClientThrough(const FaultProxy& proxy, const CloudStation& station) {
    sync::ClientOptions o;
    o.server_url = proxy.Url();
    o.app_version = std::string(kStationAppVersion);
    o.keys = sync::KeysOf(station.device());
    o.ca_pem = proxy.ca_pem();
    o.clock = std::make_shared<FakeClock>(service_->Now());
    return sync::Client(std::move(o));
  }
  sync::CallCredentials Creds(const CloudStation& station) const {
    return {account_.id, account_.api_key, station.installation_id()};
  }
};

TEST_P(CloudRestoreProxyTest, TheFirstPageIsAskedExactlyAsSpecifiedAndItsSignatureVerifies) {
  CloudStation front(*service_, account_, "inst-front");
  CloudStation replacement(*service_, account_, "inst-new");
  PushAll(front, Patients(), PatientRecords(3));
  std::vector<int> statuses;
  // The callback holds `statuses` by reference, so the vector is declared before the proxy and
  // outlives it.
  FaultProxy proxy(*service_,
                   [&](int, const ht::Received&, HttpAnswer& a) { statuses.push_back(a.status); });
  auto client = ClientThrough(proxy, replacement);
  auto rows = sync::FetchAll(client, Creds(replacement), Patients());
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ(rows->size(), 3u);
  // Three rows fit well under the limit of 200, so exactly one request is expected, starting from
  // the epoch with its colons escaped as %3A.
  EXPECT_EQ(proxy.Targets(),
            std::vector<std::string>{"/v1/clinics/sync/patients/restore?accountId=" +
                                     httpclient::QueryEscape(account_.id) +
                                     "&limit=200&since=1970-01-01T00%3A00%3A00.000Z"});
  EXPECT_EQ(statuses, std::vector<int>{200});
}

// With 450 rows and pages of 200, an undisturbed fetch has 200, 200 and 50 rows to bring.
TEST_P(CloudRestoreProxyTest, ACursorSetBackToItsSinceEndsTheKindInsteadOfLoopingForEver) {
  CloudStation front(*service_, account_, "inst-front");
  CloudStation replacement(*service_, account_, "inst-new");
  PushAll(front, Patients(), PatientRecords(450));
  FaultProxy proxy(*service_, [](int n, const ht::Received& r, HttpAnswer& a) {
    if (n != 1) return;  // the second page
    Json page = a.json();
    // The page must be full, so that a short page cannot be what ends the fetch. A failed ASSERT
    // here leaves only the callback, not the test.
    ASSERT_EQ(page["patients"].size(), 200u) << a.body;
    std::string query = r.target.substr(r.target.find('?') + 1);
    // The cursor becomes the `since` this same request carried, so following it would ask for the
    // same page again.
    page["serverTime"] = http::QueryValueOr(query, "since", "");
    a.body = page.dump();
  });
  auto client = ClientThrough(proxy, replacement);
  auto rows = sync::FetchAll(client, Creds(replacement), Patients());
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().message, "the cloud's restore cursor for patients did not advance");
  // A third request would mean the client had followed the stuck cursor.
  EXPECT_EQ(proxy.Targets().size(), 2u);
}

TEST_P(CloudRestoreProxyTest, AServiceStoppedAfterTheSecondPageLeavesOnlyTheError) {
  CloudStation front(*service_, account_, "inst-front");
  CloudStation replacement(*service_, account_, "inst-new");
  PushAll(front, Patients(), PatientRecords(450));
  FaultProxy proxy(*service_, [&](int n, const ht::Received&, HttpAnswer&) {
    // Requests count from 0, so the service stops once the second answer is already in hand, and
    // the third request finds it gone.
    if (n == 1) {
      ASSERT_TRUE(service_->Stop());
    }
  });
  auto client = ClientThrough(proxy, replacement);
  auto rows = sync::FetchAll(client, Creds(replacement), Patients());
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().message, "GET /v1/clinics/sync/patients/restore returned HTTP 502");
  // Two pages served and one 502: the failed request is not repeated, and the 400 rows already
  // fetched are not returned.
  EXPECT_EQ(proxy.Targets().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Stores, CloudRestoreProxyTest, ::testing::Values("Sqlite"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace norvessa::testing
