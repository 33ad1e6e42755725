// The station's restore fetch against the real program: each kind drains page by page with
// the fewest requests, every row exactly once however many share one time, rows a station
// pushed itself included and rows deleted before the restore left out; batches stored while
// the fetch runs are fetched whole or left for the next run; the status; an old station, a
// non-HTTPS endpoint and another account's id are refused.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "modules/sync/restore_client.h"
#include "tests/sync/restore_fixture.h"

namespace norvessa::testing {
namespace {

namespace wire = sync::wire;

// The key must be in the wire table, because the result is dereferenced without a check.
const wire::Kind& KindOf(std::string_view key) { return *wire::KindOfPushKey(key); }

// All rows of a call share the time `at`, and calls that leave it out share one time between them.
// That puts hundreds of rows on one instant, where a cursor built on the record's own time would
// skip or repeat rows.
std::vector<Json> Records(const wire::Kind& kind, int n, const std::string& prefix,
                          const std::string& at = "2026-03-01T10:00:00.000Z") {
  std::vector<Json> rows;
  for (int i = 0; i < n; ++i) rows.push_back(RecordOf(kind, prefix + std::to_string(i), at));
  return rows;
}

// Keeps the order of the rows, so a test can compare order as well as content. A row without an id
// shows up as an empty string.
std::vector<std::string> IdsOf(const std::vector<Json>& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.value("id", ""));
  return ids;
}

class CloudRestoreTest : public RestoreServiceTest {
 protected:
  // A station's client as the restore makes it: from the run-time cloud settings.
  sync::Client ClientOf(const CloudStation& station,
                        std::string version = std::string(kStationAppVersion),
                        std::string endpoint = "") {
    // The service's port is known only once it runs, so the default endpoint is put together here
    // and not in the parameter list.
    if (endpoint.empty()) endpoint = "https://localhost:" + std::to_string(service_->port());
    ::setenv("NORVESSA_CLOUD_ENDPOINT", endpoint.c_str(), 1);
    ::setenv("NORVESSA_CLOUD_CA_FILE", service_->ca_file().c_str(), 1);
    // The settings are read from the environment during this call, so both variables have to be
    // set before it. They belong to the whole process, but a client made earlier keeps the
    // endpoint it was made with.
    auto options = sync::CloudClientOptions(std::move(version), station.device());
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a client.
    EXPECT_TRUE(options) << options.error().message;
    // The client signs with the time of its clock. Starting it at the service's own time keeps the
    // timestamps within the allowed skew, whatever the machine's clock says.
    options->clock = std::make_shared<FakeClock>(service_->Now());
    return sync::Client(std::move(*options));
  }
  sync::CallCredentials Creds(const CloudStation& station) const {
    return {station.account().id, station.account().api_key, station.installation_id()};
  }
};

TEST_P(CloudRestoreTest, EachKindDrainsPageByPageWithEveryRowOnce) {
  CloudStation front(*service_, account_, "inst-front");
  CloudStation doctor(*service_, account_, "inst-doctor");
  CloudStation replacement(*service_, account_, "inst-new");
  // `push` runs only when its case's turn comes, and each case uses a kind of its own, so the rows
  // of one never change the counts of another. `fetcher` points at one of the stations above,
  // which outlive the table.
  struct Case {
    std::string name;
    std::string kind;
    std::function<void()> push;
    const CloudStation* fetcher;
    std::size_t rows;
    // A page of 200 may have more behind it and needs another request, while a shorter one ends
    // the fetch. So 199 rows take 1 request, 200 take 2, and 450 take 3, as 200, 200 and 50.
    int requests;
  };
  // A deletion is itself a pushed record. It names its target by entityType and entityId, and the
  // type is spelled service_components here although the push key is serviceComponents. Its time
  // is a day after that of the rows it deletes.
  const auto deletion = [](const std::string& id) {
    return Json{{"id", "service_components:" + id},
                {"entityType", "service_components"},
                {"entityId", id},
                {"deletedAt", "2026-03-02T08:00:00.000Z"},
                {"createdAt", "2026-03-02T08:00:00.000Z"}};
  };
  // `n` rows of the kind pushed by `station`, their ids `prefix` and a number.
  const auto push = [](const CloudStation& station, std::string_view key, int n,
                       const std::string& prefix) {
    PushAll(station, KindOf(key), Records(KindOf(key), n, prefix));
  };
  const std::vector<Case> cases = {
      {"a kind with no rows", "conventions", [] {}, &replacement, 0, 1},
      {"exactly 200 rows", "employees", [&] { push(front, "employees", 200, "e-"); }, &replacement,
       200, 2},
      {"199 rows", "services", [&] { push(front, "services", 199, "s-"); }, &replacement, 199, 1},
      {"450 rows of one time from two stations", "patients",
       [&] {
         // The two stations' rows have different id prefixes, so none replaces another and 450
         // separate rows share a single time.
         push(front, "patients", 250, "p-front-");
         push(doctor, "patients", 200, "p-doctor-");
       },
       &replacement, 450, 3},
      {"a station's own rows come back to it", "appointments",
       [&] { push(front, "appointments", 201, "a-"); }, &front, 201, 2},
      {"a row deleted before the restore", "serviceComponents",
       [&] {
         // Stores sc-0 to sc-2 from one station, then deletes sc-1 from another, so two rows are
         // left.
         push(front, "serviceComponents", 3, "sc-");
         PushAll(doctor, KindOf("syncDeletions"), {deletion("sc-1")});
       },
       &replacement, 2, 1},
      {"practitioners, which the round only pushes", "practitioners",
       [&] { push(front, "practitioners", 2, "pr-"); }, &replacement, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.push();
    const wire::Kind& kind = KindOf(c.kind);
    auto client = ClientOf(*c.fetcher);
    // Read after the push and just before the fetch, so the difference below counts this fetch's
    // requests alone.
    int before = ReadsOf(std::string(kind.restore_path));
    auto rows = sync::FetchAll(client, Creds(*c.fetcher), kind);
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(rows->size(), c.rows);
    auto ids = IdsOf(*rows);
    // A set drops repeats, so equal sizes mean that no id came twice. With the row count above,
    // that also rules out one row standing in for a missing one.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "each once";
    EXPECT_EQ(ReadsOf(std::string(kind.restore_path)) - before, c.requests);
    if (c.kind == "serviceComponents") {
      // Names the rows that stay, since the count of 2 alone would also fit if the wrong one had
      // been left out.
      EXPECT_EQ(ids, (std::vector<std::string>{"sc-0", "sc-2"}));
    }
  }
}

// A station pushes batches while another fetches: within a kind each batch comes whole or
// not at all, and the ones left out are there for the next run.
TEST_P(CloudRestoreTest, BatchesStoredWhileTheFetchRunsComeWholeOrForTheNextRun) {
  CloudStation writer(*service_, account_, "inst-writer");
  CloudStation replacement(*service_, account_, "inst-new");
  const wire::Kind& patients = KindOf("patients");
  // 600 rows fill three pages, so every fetch takes several requests and the pusher can store
  // batches between them.
  PushAll(writer, patients, Records(patients, 600, "before-"));
  constexpr int kBatchRows = 150;
  std::atomic<bool> go{true};
  std::atomic<int> batches{0};
  std::thread pusher([&] {
    // The limit of 20 batches keeps the data bounded, at 600 + 20 * 150 = 3600 rows, however long
    // the fetches take.
    while (go.load() && batches.load() < 20) {
      // The number taken here goes into the ids, so batch 3 holds b3-0 to b3-149 and no batch
      // overwrites another.
      int n = batches.fetch_add(1);
      PushAll(writer, patients, Records(patients, kBatchRows, "b" + std::to_string(n) + "-"));
    }
  });
  auto client = ClientOf(replacement);
  std::map<std::string, int> per_batch;
  for (int run = 0; run < 3; ++run) {
    auto rows = sync::FetchAll(client, Creds(replacement), patients);
    ASSERT_TRUE(rows) << rows.error().message;
    // Every run reads the kind from its start again, so the counts of the run before are dropped.
    per_batch.clear();
    // The text before the first dash names the batch: "b3-149" counts for "b3" and "before-17" for
    // "before".
    for (const auto& id : IdsOf(*rows)) ++per_batch[id.substr(0, id.find('-'))];
    for (const auto& [batch, count] : per_batch) {
      // A batch that was left out has no entry in the map, so only the ones that came are checked,
      // and those must be whole.
      EXPECT_EQ(count, batch == "before" ? 600 : kBatchRows) << "run " << run << " " << batch;
    }
  }
  go = false;
  // The counter goes up before its batch is pushed. Only after the join are all counted batches
  // stored and the number final, so the last fetch has to come after it.
  pusher.join();
  auto last = sync::FetchAll(client, Creds(replacement), patients);
  ASSERT_TRUE(last) << last.error().message;
  // With all 20 batches pushed this is 600 + 3000 = 3600.
  EXPECT_EQ(last->size(), 600u + static_cast<std::size_t>(batches.load()) * kBatchRows)
      << "the next run has every batch";
}

TEST_P(CloudRestoreTest, TheStatusAndTheRefusalsReachTheStationAsTheirTexts) {
  CloudStation front(*service_, account_, "inst-front");
  CloudStation replacement(*service_, account_, "inst-new");
  auto client = ClientOf(replacement);
  auto status = sync::RestoreStatus(client, Creds(replacement));
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_FALSE(*status);
  // One row of one kind is enough to switch the status on.
  PushAll(front, KindOf("notifications"), Records(KindOf("notifications"), 1, "n-"));
  status = sync::RestoreStatus(client, Creds(replacement));
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_TRUE(*status);

  const wire::Kind& notifications = KindOf("notifications");
  auto old = ClientOf(replacement, "1.0.16");
  auto refused = sync::FetchAll(old, Creds(replacement), notifications);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "app update required before sync can continue");
  // The station recognises this refusal by its kind as well as by its text.
  EXPECT_TRUE(sync::IsUpdateRequired(refused.error()));

  // Taken after the old station's refused fetch, so only the plain HTTP attempt could raise it.
  int before = ReadsOf(std::string(notifications.restore_path));
  auto plain = ClientOf(replacement, std::string(kStationAppVersion),
                        "http://localhost:" + std::to_string(service_->port()));
  refused = sync::FetchAll(plain, Creds(replacement), notifications);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "refusing to sync over a non-HTTPS server URL");
  // The unchanged count shows that the client itself refused, before any request reached the
  // service.
  EXPECT_EQ(ReadsOf(std::string(notifications.restore_path)), before) << "nothing sent";

  // Another clinic's id in this station's signed query.
  auto other = service_->CreateAccount("Other clinic");
  ASSERT_TRUE(other);
  CloudStation theirs(*service_, *other, "inst-1");
  PushAll(theirs, notifications, Records(notifications, 3, "theirs-"));
  sync::CallCredentials posing = Creds(replacement);
  // Only the account id changes. The API key and the installation id stay this station's own.
  posing.account_id = other->id;
  refused = sync::FetchAll(client, posing, notifications);
  ASSERT_FALSE(refused);
  // A 401 reaches the caller as method, path and status, unlike the update refusal above, which
  // keeps the service's own text.
  EXPECT_EQ(refused.error().message,
            "GET /v1/clinics/sync/notifications/restore returned HTTP 401");
  // The same client with its proper credentials still works, so the refused call left nothing
  // behind in it.
  auto own = sync::FetchAll(client, Creds(replacement), notifications);
  ASSERT_TRUE(own) << own.error().message;
  EXPECT_EQ(IdsOf(*own), std::vector<std::string>{"n-0"}) << "none of theirs";
}

// Runs every test against both stores, with the store's name as the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Stores, CloudRestoreTest, ::testing::Values("Sqlite", "Postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace norvessa::testing
