// The restore reads of the real program: every restored kind's path answers its rows under
// its answer key, a station's own rows included; the page size and the cursor follow the
// batch pull's rule; a query that cannot be read, a request that fails the device checks
// and a station too old are refused before anything is read; and an account sees its own
// rows only.

#include <gtest/gtest.h>

#include "core/helpers/timestamps.h"
#include "modules/httpclient/url.h"
#include "tests/sync/restore_fixture.h"

namespace norvessa::testing {
namespace {

namespace wire = sync::wire;

// The lookup's pointer is dereferenced unchecked, so "patients" has to be a push key the wire
// table knows. The overload below takes a count and builds rows of this kind.
const wire::Kind& Patients() { return *wire::KindOfPushKey("patients"); }
const std::string kPatientsPath = "/v1/clinics/sync/patients/restore";

// A signed GET of `path` with `query` after the account id, from `station`.
Result<HttpAnswer> Get(const CloudService& service, const CloudStation& station,
                       const std::string& path, const std::string& query,
                       const HeaderList& changes = {}) {
  // The signer gets the path alone, before `query` and `changes` are applied. A header replaced
  // below therefore travels with the signature made for the original one, which is what the
  // refusal cases need.
  HeaderList headers = station.SignedHeaders("GET", path);
  // An empty value stands for a header left out: the service answers it with "missing ... header".
  for (const auto& [name, value] : changes) SetHeader(headers, name, value);
  std::string target = station.Target(path);
  // Target already carries the account id as its query, so more parameters join with "&" and not
  // "?".
  if (!query.empty()) target += "&" + query;
  return service.Request("GET", target, headers);
}

// Ids count up from 0, so Patients(250) gives p-0 to p-249. Every row carries the same time of its
// own, so paging has to rest on the order in which the service stored them, not on the record's
// date.
std::vector<Json> Patients(int n, const std::string& prefix = "p-") {
  std::vector<Json> rows;
  for (int i = 0; i < n; ++i) {
    rows.push_back(RecordOf(Patients(), prefix + std::to_string(i), "2026-03-01T10:00:00.000Z"));
  }
  return rows;
}

using CloudRestoreServiceTest = RestoreServiceTest;

TEST_P(CloudRestoreServiceTest, EveryRestoredKindAnswersItsRowsUnderItsAnswerKey) {
  CloudStation front(*service_, account_, "inst-front");
  CloudStation replacement(*service_, account_, "inst-new");
  auto status = Get(*service_, replacement, "/v1/clinics/sync/restore/status", "");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200) << status->body;
  // Nothing has been pushed for the account yet, so there is nothing to restore.
  EXPECT_EQ(status->json(), Json::parse(R"({"enabled":false})"));

  int restored = 0;
  for (const auto& kind : wire::kKinds) {
    if (kind.restore_path.empty()) continue;
    ++restored;
    PushAll(front, kind, {RecordOf(kind, "r-" + std::string(kind.push_key), "2026-03-01")});
  }
  // The loop skips a kind without a restore path in silence, so this number is what notices a kind
  // losing or gaining one. It has to change together with the wire table.
  EXPECT_EQ(restored, 35);
  status = Get(*service_, replacement, "/v1/clinics/sync/restore/status", "");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->json(), Json::parse(R"({"enabled":true})"));

  for (const auto& kind : wire::kKinds) {
    SCOPED_TRACE(kind.push_key);
    // A kind that is never restored has no path to ask for, so one is built in the usual form,
    // from its push key, to show that the service answers it with 404.
    const std::string path(kind.restore_path.empty()
                               ? "/v1/clinics/sync/" + std::string(kind.push_key) + "/restore"
                               : kind.restore_path);
    // The station that pushed them gets them back too: no echo rule here.
    auto page = Get(*service_, front, path, "limit=200&since=1970-01-01T00%3A00%3A00.000Z");
    ASSERT_TRUE(page);
    if (kind.restore_path.empty()) {
      EXPECT_EQ(page->status, 404) << "never restored";
      continue;
    }
    ASSERT_EQ(page->status, 200) << page->body;
    Json body = page->json();
    ASSERT_TRUE(body.is_object()) << page->body;
    // Two members and no more: the rows under the kind's answer key, and serverTime.
    EXPECT_EQ(body.size(), 2u) << page->body;
    ASSERT_TRUE(body[std::string(kind.restore_answer_key)].is_array()) << page->body;
    // The whole record is compared, not just its id, so a field dropped or rewritten between push
    // and restore fails here.
    EXPECT_EQ(body[std::string(kind.restore_answer_key)],
              Json::array({RecordOf(kind, "r-" + std::string(kind.push_key), "2026-03-01")}));
    // A full time such as 2026-03-01T10:00:00.000Z has 24 characters: 10 for the date, 1 for T, 8
    // for the time, 4 for the milliseconds and 1 for Z.
    EXPECT_EQ(body.value("serverTime", "").size(), 24u) << page->body;
  }
}

TEST_P(CloudRestoreServiceTest, PagesFollowThePullsLimitAndCursorRules) {
  CloudStation station(*service_, account_, "inst-1");
  // 250 rows are more than one page of 200 and fewer than two, so the same data serves the limit
  // cases and the two-page walk.
  PushAll(station, Patients(), Patients(250));
  struct Case {
    std::string name, query;
    std::size_t rows;
  };
  const std::vector<Case> cases = {
      {"no limit", "since=1970-01-01T00%3A00%3A00.000Z", 200},
      {"limit 0", "limit=0&since=1970-01-01T00%3A00%3A00.000Z", 200},
      {"limit 500 is served as 200", "limit=500&since=1970-01-01T00%3A00%3A00.000Z", 200},
      {"a limit past every integer", "limit=99999999999999999999999&since=1970-01-01", 200},
      {"limit 7", "limit=7&since=1970-01-01T00%3A00%3A00.000Z", 7},
      {"a date alone", "limit=200&since=1970-01-01", 200},
      {"since far ahead", "limit=200&since=2999-01-01T00%3A00%3A00.000Z", 0},
  };
  // A missing limit, 0 and anything above 200 all give a page of 200. A number too long for an
  // integer counts as large rather than malformed, and 7 is taken as it stands.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = Get(*service_, station, kPatientsPath, c.query);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200) << page->body;
    EXPECT_EQ(page->json()["patients"].size(), c.rows);
  }
  // Two pages: the full one ends at its last row, the next continues from there without a
  // gap, and the short one ends at the service's time, which the next batch never stamps
  // below.
  auto first = Get(*service_, station, kPatientsPath, "limit=200&since=1970-01-01");
  ASSERT_TRUE(first);
  // The cursor holds colons, so it is escaped before it goes back into the next query as `since`.
  std::string cursor = first->json().value("serverTime", "");
  auto second =
      Get(*service_, station, kPatientsPath, "limit=200&since=" + httpclient::QueryEscape(cursor));
  ASSERT_TRUE(second);
  Json rest = second->json();
  // 250 rows less the 200 of the first page.
  ASSERT_EQ(rest["patients"].size(), 50u) << second->body;
  // Ids start at 0, so the first page ended at p-199 and p-200 is the very next row.
  EXPECT_EQ(rest["patients"][0]["id"], "p-200");
  // The account clock stands at the last of the 250 stamps, later than the service's time.
  EXPECT_EQ(rest.value("serverTime", ""),
            helpers::FormatISOTimestamp(service_->Now() + std::chrono::milliseconds(249)));
  // The 250 rows were stamped a millisecond apart, from Now() to Now() + 249 ms. The late row gets
  // a later stamp than that, so a station continuing from the second page's serverTime still finds
  // it.
  PushAll(station, Patients(), Patients(1, "late-"));
  auto third = Get(*service_, station, kPatientsPath,
                   "since=" + httpclient::QueryEscape(rest.value("serverTime", "")));
  ASSERT_TRUE(third);
  // One row means that p-249, stamped exactly at the cursor, is not sent twice: `since` leaves out
  // its own instant.
  EXPECT_EQ(third->json()["patients"].size(), 1u) << third->body;
}

TEST_P(CloudRestoreServiceTest, ARequestThatCannotBeServedIsRefusedWhole) {
  CloudStation station(*service_, account_, "inst-1");
  // Used only for its public key, which is not the one inst-1 enrolled with.
  CloudStation elsewhere(*service_, account_, "inst-2");
  // This push does two jobs. It enrols inst-1 with the station's key, so another key has something
  // to clash with, and it stores rows, so an answer without "patients" is a refusal and not an
  // empty clinic.
  PushAll(station, Patients(), Patients(3));
  const std::string epoch = "since=1970-01-01T00%3A00%3A00.000Z";
  const std::string pre = "invalid restore request: ";
  // An empty `error` means that only the status is compared.
  struct Case {
    std::string name, query;
    HeaderList changes;
    int status;
    std::string error;
  };
  // Each case spoils one thing: the 400 cases send the station's own headers with a bad query, and
  // the 401 and 426 cases a good query with one header changed.
  const std::vector<Case> cases = {
      {"limit -1", "limit=-1&" + epoch, {}, 400, pre + "limit: not a whole number of 0 or more"},
      {"limit not a number",
       "limit=ten&" + epoch,
       {},
       400,
       pre + "limit: not a whole number of 0 or more"},
      {"limit with a fraction",
       "limit=1.5&" + epoch,
       {},
       400,
       pre + "limit: not a whole number of 0 or more"},
      {"since yesterday",
       "limit=200&since=yesterday",
       {},
       400,
       pre + "since: invalid timestamp \"yesterday\""},
      {"no since", "limit=200", {}, 400, pre + "since: missing"},
      {"a signature of another request",
       epoch,
       {{"X-Device-Signature", std::string(64, 'a')}},
       401,
       "invalid device signature"},
      {"a stale timestamp", epoch, {{"X-Device-Timestamp", "1000"}}, 401, ""},
      {"no device key",
       epoch,
       {{"X-Device-Public-Key", ""}},
       401,
       "missing X-Device-Public-Key header"},
      {"another device's key",
       epoch,
       {{"X-Device-Public-Key", elsewhere.public_key()}},
       401,
       "device key does not match this installation"},
      {"an old station",
       epoch,
       {{"X-App-Version", "1.0.16"}},
       426,
       "app update required before sync can continue"},
      {"no version",
       epoch,
       {{"X-App-Version", ""}},
       426,
       "app update required before sync can continue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = Get(*service_, station, kPatientsPath, c.query, c.changes);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, c.status) << page->body;
    Json body = page->json();
    EXPECT_FALSE(body.contains("patients")) << page->body;
    // The stale timestamp's text names how many seconds the clock is off, which depends on the
    // service's time, so that case leaves it unchecked.
    if (!c.error.empty()) {
      EXPECT_EQ(body.value("error", ""), c.error);
    }
  }
  auto status =
      Get(*service_, station, "/v1/clinics/sync/restore/status", "", {{"X-App-Version", "1.0.16"}});
  ASSERT_TRUE(status);
  // The status read is held to the same minimum version as the rows.
  EXPECT_EQ(status->status, 426) << status->body;
}

TEST_P(CloudRestoreServiceTest, AnAccountReadsItsOwnRowsOnly) {
  auto other = service_->CreateAccount("Other clinic");
  ASSERT_TRUE(other);
  CloudStation a(*service_, account_, "inst-1");
  // Both accounts use the installation id inst-1, so only the account can tell the two stations
  // apart.
  CloudStation b(*service_, *other, "inst-1");
  PushAll(b, Patients(), Patients(2, "b-"));
  auto page = Get(*service_, a, kPatientsPath, "since=1970-01-01");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200) << page->body;
  // An account without rows gets a normal 200 with an empty array, not an error.
  EXPECT_EQ(page->json()["patients"], Json::array());
  auto status = Get(*service_, a, "/v1/clinics/sync/restore/status", "");
  ASSERT_TRUE(status);
  // B's rows must not switch the restore on for A.
  EXPECT_EQ(status->json(), Json::parse(R"({"enabled":false})"));
  // A's key and device, B's account id in the signed query: refused.
  CloudStation posing(*service_, CloudAccount{other->id, account_.api_key}, "inst-1");
  auto refused = Get(*service_, posing, kPatientsPath, "since=1970-01-01");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401) << refused->body;
  // The key is checked against the account named in the query, so A's valid key counts as a wrong
  // one for B.
  EXPECT_EQ(refused->json().value("error", ""), "invalid API key");
}

// Each test runs once per store, and the store's name becomes the last part of the test's name, so
// it may hold only characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Stores, CloudRestoreServiceTest, ::testing::Values("Sqlite", "Postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace norvessa::testing
