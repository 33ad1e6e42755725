// The cloud service on a PostgreSQL store: the real program started with --store
// postgres://... against a real server the test starts, in the test's private network
// namespace. What a station sees must not depend on the backend; what only the server
// database brings (several services on one database, a database that goes away and comes
// back) is checked here.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "cloud/store.h"
#include "cloud/store/testing/postgres_server.h"
#include "core/base/files.h"
#include "core/security/base64.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

using cloud::testing::PostgresServer;

constexpr std::string_view kBatchPath = "/v1/clinics/sync/batch";
// What the test writes into connection strings: it must never reach a log.
constexpr std::string_view kPassword = "never-logged-7f3a";

// Puts the password after the user name: "user@/db?x" becomes "user:never-logged-7f3a@/db?x". The
// URI must have an empty host, that is, contain "@/"; otherwise find gives npos and replace
// throws.
std::string WithPassword(const std::string& uri) {
  std::string out = uri;
  out.replace(out.find("@/"), 2, std::string(":") + std::string(kPassword) + "@/");
  return out;
}

Json Patient(const std::string& id, const std::string& updated_at) {
  return Json{{"id", id},
              {"firstName", "Amina"},
              {"createdAt", "2026-03-01T12:00:00.000Z"},
              {"updatedAt", updated_at}};
}

// With no patients the push stays an empty object, which makes a pure pull. No limit is sent, so
// the page size is the service's default, and PullAll counts on that being 200.
std::string PushAndPull(const std::vector<Json>& patients, const std::string& since) {
  Json body{{"push", Json::object()}, {"pull", {{"patients", {{"since", since}}}}}};
  if (!patients.empty()) body["push"]["patients"] = patients;
  return body.dump();
}

// Every patient another installation pulls, page after page.
Result<std::vector<std::string>> PullAll(const CloudStation& reader) {
  std::vector<std::string> ids;
  std::string since = "1970-01-01T00:00:00.000Z";
  // The bound turns a cursor that never moves forward into a failure instead of an endless loop.
  for (int pages = 0; pages < 100; ++pages) {
    NV_ASSIGN_OR_RETURN(HttpAnswer answer,
                        reader.Call("POST", std::string(kBatchPath), PushAndPull({}, since)));
    if (answer.status != 200) return Failf("pull answered {}: {}", answer.status, answer.body);
    Json page = answer.json()["pull"]["patients"];
    for (const auto& row : page["patients"]) ids.push_back(row.value("id", ""));
    // A page under 200 rows is the last. Exactly 200 rows cost one more request, which comes back
    // empty and ends the loop.
    if (page["patients"].size() < 200) return ids;
    // The answer's serverTime is the cursor for the next page.
    since = page.value("serverTime", "");
  }
  return Failf("more pages than expected");
}

// Each test has a database server of its own, which it may stop or query directly. Services are
// started in the test bodies as locals, so they are gone before server_ is destroyed.
class CloudPostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    auto server = PostgresServer::Start();
    // A server that cannot start skips the test only where PostgresMaySkip allows it; elsewhere
    // the ASSERT below makes it a failure.
    if (!server && cloud::testing::PostgresMaySkip()) GTEST_SKIP() << server.error().message;
    ASSERT_TRUE(server) << server.error().message;
    server_ = std::move(*server);
    auto uri = server_->CreateDatabase();
    ASSERT_TRUE(uri) << uri.error().message;
    // From here on each service connects with the password in its URI, which gives the searches of
    // logs and errors something to find.
    uri_ = WithPassword(*uri);
  }

  // Uses uri_ as it stands at the call, so two calls give two services on one database, and a test
  // can aim the next service elsewhere by changing uri_ first.
  Result<std::unique_ptr<CloudService>> StartService(std::filesystem::path data_dir = {}) {
    CloudService::Options options;
    options.store_url = uri_;
    options.data_dir = std::move(data_dir);
    return CloudService::Start(options);
  }

  std::unique_ptr<PostgresServer> server_;
  std::string uri_;
};

TEST_F(CloudPostgresTest, BatchesAndBlobsGoThroughAPostgresStoreAndOutlastARestart) {
  auto service = StartService();
  ASSERT_TRUE(service) << service.error().message;
  auto account = (*service)->CreateAccount();
  ASSERT_TRUE(account) << account.error().message;
  CloudStation station(**service, *account, "inst-1");
  CloudStation colleague(**service, *account, "inst-2");

  const std::string at = "2026-03-01T12:00:10.000Z";
  auto pushed = station.Call("POST", std::string(kBatchPath),
                             PushAndPull({Patient("p-1", at), Patient("p-2", at)},
                                         "1970-01-01T00:00:00.000Z"));
  ASSERT_TRUE(pushed);
  ASSERT_EQ(pushed->status, 200) << pushed->body;
  EXPECT_EQ(pushed->json()["push"]["patients"]["accepted"], Json::array({"p-1", "p-2"}));
  EXPECT_TRUE(pushed->json()["pull"]["patients"]["patients"].empty()) << "no echo";

  const std::string path = "/v1/clinics/sync/uploads/0190d1e2-7a4b-7c3d-8e9f-0a1b2c3d4e5f/blob";
  // The length is given because the data starts with a zero byte: two control bytes, six letters
  // and \xff make 9. The blob call carries it as base64 inside JSON.
  const std::string sealed =
      security::Base64Encode(std::string("\x00\x01sealed\xff", 9), security::Padding::kPadded);
  auto stored = station.Call("POST", path, Json{{"data", sealed}}.dump());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 200) << stored->body;

  // Whatever the process held only in memory is lost here, so the rows and the blob read below
  // must have been stored.
  ASSERT_TRUE((*service)->Restart());
  auto pulled = PullAll(colleague);
  ASSERT_TRUE(pulled) << pulled.error().message;
  // Both rows have the same updatedAt, so the expected order is the order of the push and not one
  // by time.
  EXPECT_EQ(*pulled, (std::vector<std::string>{"p-1", "p-2"}));
  auto fetched = colleague.Call("GET", path);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 200) << fetched->body;
  EXPECT_EQ(fetched->json().value("data", ""), sealed);
  auto listed = (*service)->Command({"installation", "list", "--account", account->id});
  ASSERT_TRUE(listed) << listed.error().message;
  // The first call made here by inst-2 came after the restart, so the list must show an
  // installation that did not push anything.
  EXPECT_NE(listed->find("inst-2"), std::string::npos) << *listed;

  EXPECT_EQ((*service)->Log().find(kPassword), std::string::npos) << (*service)->Log();
}

TEST_F(CloudPostgresTest, ADatabaseThatGoesAwayFailsTheBatchAndTheNextOneWorks) {
  auto service = StartService();
  ASSERT_TRUE(service) << service.error().message;
  auto account = (*service)->CreateAccount();
  ASSERT_TRUE(account) << account.error().message;
  CloudStation station(**service, *account, "inst-1");
  CloudStation reader(**service, *account, "inst-2");
  const std::string at = "2026-03-01T12:00:10.000Z";
  auto first = station.Call("POST", std::string(kBatchPath),
                            PushAndPull({Patient("p-1", at)}, "1970-01-01T00:00:00.000Z"));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;

  ASSERT_TRUE(server_->StopImmediately());
  auto refused = station.Call("POST", std::string(kBatchPath),
                              PushAndPull({Patient("p-2", at)}, "1970-01-01T00:00:00.000Z"));
  // The database is brought back before the answer is examined, so the refused call is the only
  // one made while it was down.
  ASSERT_TRUE(server_->StartAgain());
  ASSERT_TRUE(refused);
  // An HTTP answer is required, not a dropped connection: the service itself has to outlive its
  // database and report the failed batch.
  EXPECT_EQ(refused->status, 500) << refused->body;

  // The same service, on new connections.
  auto next = station.Call("POST", std::string(kBatchPath),
                           PushAndPull({Patient("p-3", at)}, "1970-01-01T00:00:00.000Z"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200) << next->body;
  auto pulled = PullAll(reader);
  ASSERT_TRUE(pulled) << pulled.error().message;
  // p-1 outlasted the database's stop, and the batch answered with 500 left no p-2 behind.
  EXPECT_EQ(*pulled, (std::vector<std::string>{"p-1", "p-3"}));
  // The log now also covers a lost database connection, an error whose text could easily carry the
  // connection string.
  EXPECT_EQ((*service)->Log().find(kPassword), std::string::npos) << (*service)->Log();
}

// Two services on one database, as a service grown past one machine runs: the account's
// lock is in the database, so the batches of one account still run one after another and
// every stored row of a kind gets its own stamp above the account's clock.
TEST_F(CloudPostgresTest, TwoServicesOnOneDatabaseStillSerialiseAnAccount) {
  auto first = StartService();
  ASSERT_TRUE(first) << first.error().message;
  auto account = (*first)->CreateAccount();
  ASSERT_TRUE(account) << account.error().message;
  // The second service shares the first one's key pair, as the stations know one key.
  auto second_dir = MakePrivateTempDir("nv-cloud-second");
  ASSERT_TRUE(second_dir);
  // The key must be in the folder before the second service starts, so that it finds this pair
  // there.
  std::filesystem::copy_file((*first)->data_dir() / "service.key", *second_dir / "service.key");
  auto second = StartService(*second_dir);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ((*second)->public_key(), (*first)->public_key());

  constexpr int kBatches = 8, kPerBatch = 30;
  // Runs on a thread of its own and counts failures into an int that the other thread does not
  // touch. The account was created through the first service; the second knows it only from the
  // shared database.
  auto push_many = [&](const CloudService& through, const std::string& installation,
                       int* failures) {
    CloudStation station(through, *account, installation);
    for (int b = 0; b < kBatches; ++b) {
      std::vector<Json> patients;
      for (int i = 0; i < kPerBatch; ++i) {
        // Ids read installation, batch, row, such as "inst-a-3-12". The check of consecutive
        // stamps below finds the rows of a batch by this prefix.
        patients.push_back(Patient(fmt::format("{}-{}-{}", installation, b, i),
                                   "2026-03-01T12:00:10.000Z"));
      }
      auto answer = station.Call("POST", std::string(kBatchPath),
                                 PushAndPull(patients, "1970-01-01T00:00:00.000Z"));
      if (!answer || answer->status != 200) ++*failures;
    }
  };
  int failures_a = 0, failures_b = 0;
  {
    // A jthread joins when it is destroyed, so both have finished at the end of the block and the
    // counters can be read without a lock.
    std::jthread a([&] { push_many(**first, "inst-a", &failures_a); });
    std::jthread b([&] { push_many(**second, "inst-b", &failures_b); });
  }
  EXPECT_EQ(failures_a + failures_b, 0);

  auto store = cloud::OpenStore(uri_, *second_dir);
  ASSERT_TRUE(store) << store.error().message;
  std::vector<cloud::StoredRow> rows;
  std::int64_t clock = 0;
  ASSERT_TRUE((*store)->WithAccount(account->id, [&](cloud::AccountTx& tx) -> Status {
    // The limit is far above the 2 x 8 x 30 = 480 rows expected, so one call reads them all and
    // surplus rows would show in the size.
    NV_ASSIGN_OR_RETURN(rows, tx.RowsAfter("patients", 0, 100000, ""));
    NV_ASSIGN_OR_RETURN(clock, tx.StampClock());
    return Ok();
  }));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(2 * kBatches * kPerBatch));
  std::set<std::int64_t> stamps;
  for (const auto& r : rows) stamps.insert(r.stamp);
  EXPECT_EQ(stamps.size(), rows.size()) << "two rows of a kind share a stamp";
  // The clock must equal the highest stamp, not merely reach it: nothing but these rows has
  // advanced it.
  EXPECT_EQ(*stamps.rbegin(), clock);
  // One batch's rows take consecutive stamps: no batch of the other service came between.
  for (const std::string installation : {"inst-a", "inst-b"}) {
    for (int b = 0; b < kBatches; ++b) {
      std::set<std::int64_t> batch;
      for (const auto& r : rows) {
        // The dash at the end of the prefix keeps batch 1 from also matching batch 10, should
        // kBatches grow.
        if (r.id.starts_with(fmt::format("{}-{}-", installation, b))) batch.insert(r.stamp);
      }
      ASSERT_EQ(batch.size(), static_cast<std::size_t>(kPerBatch));
      // Thirty different whole numbers whose ends are 29 apart leave no gap, as with 61 to 90. A
      // row of another batch stamped in between would widen the span.
      EXPECT_EQ(*batch.rbegin() - *batch.begin(), kPerBatch - 1) << installation << " " << b;
    }
  }
  (void)(*second)->Stop();
  // The service is stopped and destroyed before its data folder is deleted; the test made that
  // folder, so the test removes it.
  second->reset();
  std::filesystem::remove_all(*second_dir);
}

TEST_F(CloudPostgresTest, AStoreThatCannotServeIsRefusedAtStartAndLeftAsItIs) {
  const std::string newer = "store_2";
  // CREATE DATABASE is sent while connected to "postgres", since the new database cannot be
  // connected to until it exists.
  ASSERT_TRUE(server_->Sql("postgres", "CREATE DATABASE " + newer));
  // Only the migrations table is made, with a number above any this program knows. The service
  // must judge by that number before it creates anything.
  ASSERT_TRUE(server_->Sql(newer,
                           "CREATE TABLE store_migrations (number integer PRIMARY KEY, name text "
                           "NOT NULL, applied_at timestamptz NOT NULL DEFAULT now());"
                           "INSERT INTO store_migrations (number, name) VALUES (99, 'later')"));
  struct Case {
    std::string name, uri, reason;
  };
  // Splits the URI around the database name, keeping user and password in front and the options
  // from "?" on behind. Both parts are copied before the loop overwrites uri_.
  const std::string base = uri_.substr(0, uri_.find("@/") + 2);
  const std::string query = uri_.substr(uri_.find('?'));
  for (const Case& c : {
           Case{"no such database", base + "absent" + query,
                "database \"absent\" does not exist"},
           Case{"newer schema", base + newer + query, "store schema 99 is newer than this program"},
       }) {
    uri_ = c.uri;
    auto service = StartService();
    ASSERT_FALSE(service) << c.name;
    // The reason is searched for within the message, so any text around it does not matter.
    EXPECT_NE(service.error().message.find(c.reason), std::string::npos)
        << c.name << ": " << service.error().message;
    // No service exists to ask for a log, so the start error itself is searched for the password.
    EXPECT_EQ(service.error().message.find(kPassword), std::string::npos) << c.name;
  }
  // to_regclass gives NULL for a missing table instead of an error, so "t" means the refused start
  // did not create the accounts table.
  EXPECT_EQ(*server_->Sql(newer, "SELECT to_regclass('accounts') IS NULL"), "t");
}

}  // namespace
}  // namespace norvessa::testing
