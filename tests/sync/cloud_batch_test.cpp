// The batch through HTTPS to the real program: a station signing as stations sign pushes,
// pulls and stores blobs on a service started on a fresh folder; a malformed body is
// refused with its place and stores nothing; and a service killed in the middle of batches
// keeps each one whole or not at all, its account clock with it.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <random>
#include <thread>

#include "cloud/store.h"
#include "cloud/store/testing/postgres_server.h"
#include "core/base/files.h"
#include "core/security/base64.h"
#include "modules/sync/wire/batch.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

const std::string kBatchPath = "/v1/clinics/sync/batch";
const std::string kEpoch = "1970-01-01T00:00:00.000Z";

Json Patient(const std::string& id, const std::string& updated_at, const std::string& notes = "") {
  return Json{{"id", id},
              {"firstName", "Yacine"},
              {"notes", notes},
              {"createdAt", "2026-03-01T09:00:00.000Z"},
              {"updatedAt", updated_at}};
}

Json PullOf(std::initializer_list<std::string> keys, const std::string& since = kEpoch) {
  Json pull = Json::object();
  for (const auto& k : keys) pull[k] = Json{{"since", since}, {"limit", 200}};
  return pull;
}

Json Sync(const CloudStation& station, const Json& push, const Json& pull) {
  auto answer = station.Call("POST", kBatchPath, Json{{"push", push}, {"pull", pull}}.dump());
  EXPECT_TRUE(answer) << answer.error().message;
  if (!answer) return Json();
  EXPECT_EQ(answer->status, 200) << answer->body;
  return answer->json();
}

// Each test runs with the program's embedded store and with its store on a PostgreSQL
// server: what a station sees must not depend on the backend.
class CloudBatchTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    auto folder = MakePrivateTempDir("nv-cloud-batch");
    ASSERT_TRUE(folder) << folder.error().message;
    folder_ = *folder;
    CloudService::Options options;
    options.data_dir = folder_ / "fresh";  // not there yet: the program makes it
    if (GetParam() == "Postgres") {
      auto server = cloud::testing::PostgresServer::Start();
      if (!server && cloud::testing::PostgresMaySkip()) GTEST_SKIP() << server.error().message;
      ASSERT_TRUE(server) << server.error().message;
      postgres_ = std::move(*server);
      auto uri = postgres_->CreateDatabase();
      ASSERT_TRUE(uri) << uri.error().message;
      options.store_url = *uri;
    }
    store_url_ = options.store_url;
    auto started = CloudService::Start(options);
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
  }
  void TearDown() override {
    service_.reset();
    postgres_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  std::unique_ptr<cloud::testing::PostgresServer> postgres_;
  std::string store_url_;  // empty: the embedded store
  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
};

TEST_P(CloudBatchTest, AFreshServiceAnswersASignedBatchAndBothBlobCalls) {
  CloudStation front_desk(*service_, account_, "inst-front");
  CloudStation doctor(*service_, account_, "inst-doctor");
  auto other = service_->CreateAccount("Other clinic");
  ASSERT_TRUE(other);
  CloudStation elsewhere(*service_, *other, "inst-front");

  Json pushed = Patient("0190d1e2-0000-7000-8000-000000000001", "2026-03-01T10:00:00.000Z");
  Json answer = Sync(front_desk, Json{{"patients", {pushed}}}, PullOf({"patients", "invoices"}));
  EXPECT_EQ(answer["push"]["patients"],
            Json::parse("{\"accepted\":[\"0190d1e2-0000-7000-8000-000000000001\"],"
                        "\"rejected\":[],\"failed\":[]}"));
  EXPECT_EQ(answer["pull"]["patients"]["patients"], Json::array()) << "no echo";
  EXPECT_EQ(answer["pull"]["invoices"]["invoices"], Json::array());
  std::string server_time = answer["pull"]["patients"].value("serverTime", "");
  EXPECT_EQ(server_time.size(), 24u) << server_time;
  EXPECT_FALSE(answer["push"].contains("invoices")) << "only the request's kinds";

  // Another station of the clinic pulls it; an older copy of its own is refused with the
  // stored one; the other clinic sees nothing of it.
  Json stale = pushed;
  stale["updatedAt"] = "2026-03-01T09:30:00.000Z";
  answer = Sync(doctor, Json{{"patients", {stale}}}, PullOf({"patients"}));
  EXPECT_EQ(answer["push"]["patients"]["rejected"], Json::array({pushed}));
  EXPECT_EQ(answer["pull"]["patients"]["patients"], Json::array({pushed}));
  answer = Sync(elsewhere, Json::object(), PullOf({"patients"}));
  EXPECT_EQ(answer["pull"]["patients"]["patients"], Json::array());

  const std::string blob = "/v1/clinics/sync/uploads/0190d1e2-7a4b-7c3d-8e9f-0a1b2c3d4e5f/blob";
  const std::string sealed =
      security::Base64Encode(std::string("\x00\x9fsealed image", 14), security::Padding::kPadded);
  auto put = front_desk.Call("POST", blob, Json{{"data", sealed}}.dump());
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 200) << put->body;
  auto got = doctor.Call("GET", blob);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200) << got->body;
  EXPECT_EQ(got->json().value("data", ""), sealed);
  got = elsewhere.Call("GET", blob);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 404) << "another account's blob";
}

TEST_P(CloudBatchTest, AMalformedBodyIsRefusedWithItsPlaceAndStoresNothing) {
  CloudStation station(*service_, account_, "inst-1");
  CloudStation reader(*service_, account_, "inst-2");
  const std::string good = Patient("p-ok", "2026-03-01T10:00:00.000Z").dump();
  struct Case {
    std::string body, error;
  };
  const std::string pre = "invalid batch request: ";
  const std::vector<Case> cases = {
      {"not json", pre + "body: not a JSON object"},
      {"[]", pre + "body: not a JSON object"},
      {"{\"push\":{\"patients\":[" + good + ",\"p-2\"]}}", pre + "push.patients[1]: not an object"},
      {"{\"push\":{\"patients\":[" + good + "," + good + "]}}",
       pre + "push.patients[1]: id \"p-ok\" given twice"},
      {"{\"push\":{\"patients\":[" + good + "]},\"pull\":{\"patients\":{\"limit\":200}}}",
       pre + "pull.patients.since: missing"},
      {"{\"push\":{\"patients\":[" + good + "]},\"pull\":{\"invoices\":{\"since\":\"later\"}}}",
       pre + "pull.invoices.since: invalid timestamp \"later\""},
  };
  for (const auto& c : cases) {
    auto answer = station.Call("POST", kBatchPath, c.body);
    ASSERT_TRUE(answer) << c.body;
    EXPECT_EQ(answer->status, 400) << c.body << ": " << answer->body;
    EXPECT_EQ(answer->json().value("error", ""), c.error) << c.body;
  }
  {  // 201 records in one kind
    Json many = Json::array();
    for (int i = 0; i < 201; ++i) many.push_back(Patient("p-" + std::to_string(i), "2026-03-01"));
    auto answer =
        station.Call("POST", kBatchPath, Json{{"push", {{"patients", many}}}}.dump());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(answer->json().value("error", ""), pre + "push.patients: more than 200 records");
  }
  Json after = Sync(reader, Json::object(), PullOf({"patients"}));
  EXPECT_EQ(after["pull"]["patients"]["patients"], Json::array()) << "nothing of it stored";
}

// Batches go in one after another while the service is killed at random moments and
// started again. Every batch is stored whole or not at all, and the account's clock is
// never below a stamp it handed out.
TEST_P(CloudBatchTest, AServiceKilledAnywhereKeepsEachBatchWholeOrNotAtAll) {
  // A request being written when the service dies must fail, not end this process.
  std::signal(SIGPIPE, SIG_IGN);
  CloudStation station(*service_, account_, "inst-1");
  constexpr int kKills = 8, kRowsPerKind = 30;
  const std::vector<std::string> kinds = {"patients", "appointments", "invoices"};
  std::mt19937 random(7);
  std::atomic<int> sent{0};
  for (int kill = 0; kill < kKills; ++kill) {
    std::atomic<bool> go{true};
    std::thread sender([&] {
      while (go.load()) {
        int batch = sent.fetch_add(1);
        Json push = Json::object();
        for (const auto& kind : kinds) {
          Json rows = Json::array();
          for (int i = 0; i < kRowsPerKind; ++i) {
            rows.push_back(Json{{"id", "b" + std::to_string(batch) + "-" + std::to_string(i)},
                                {"updatedAt", "2026-03-01T10:00:00.000Z"}});
          }
          push[kind] = std::move(rows);
        }
        (void)station.Call("POST", kBatchPath, Json{{"push", push}, {"pull", Json::object()}}.dump());
      }
    });
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(30, 400)(random)));
    ASSERT_TRUE(service_->Kill());
    go = false;
    sender.join();
    ASSERT_TRUE(service_->Restart());
  }
  ASSERT_TRUE(service_->Stop());

  auto store = cloud::OpenStore(store_url_, service_->data_dir());
  ASSERT_TRUE(store) << store.error().message;
  std::map<std::string, int> rows_of_batch;
  std::int64_t largest_stamp = 0, clock = 0;
  ASSERT_TRUE((*store)->WithAccount(account_.id, [&](cloud::AccountTx& tx) -> Status {
    for (const auto& kind : kinds) {
      std::int64_t since = 0;
      for (;;) {
        NV_ASSIGN_OR_RETURN(auto rows, tx.RowsAfter(kind, since, 500, ""));
        if (rows.empty()) break;
        for (const auto& r : rows) {
          ++rows_of_batch[r.id.substr(0, r.id.find('-'))];
          largest_stamp = std::max(largest_stamp, r.stamp);
        }
        since = rows.back().stamp;
      }
    }
    NV_ASSIGN_OR_RETURN(clock, tx.StampClock());
    return Ok();
  }));
  EXPECT_GT(rows_of_batch.size(), 0u) << "no batch got through before a kill";
  for (const auto& [batch, count] : rows_of_batch) {
    EXPECT_EQ(count, kRowsPerKind * static_cast<int>(kinds.size())) << "batch " << batch;
  }
  EXPECT_GE(clock, largest_stamp);
  RecordProperty("batches_sent", sent.load());
  RecordProperty("batches_stored", static_cast<int>(rows_of_batch.size()));
}

// The station's whole-answer check is strict; answers the service really gives must pass it.
// With NORVESSA_CAPTURE_ANSWER_SEEDS naming a folder, the answers are written there: they are
// the answer fuzzer's seeds, whose fixed request pulls exactly as this one does.
TEST_P(CloudBatchTest, EveryAnswerOfTheServicePassesTheStationsCheck) {
  namespace wire = sync::wire;
  CloudStation front_desk(*service_, account_, "inst-front");
  CloudStation doctor(*service_, account_, "inst-doctor");
  wire::BatchSyncRequest request;
  for (const auto& kind : wire::kKinds) {
    request.pull[wire::IndexOf(kind)] = wire::PullCursorRequest{kEpoch, kind.place % 5 == 0 ? 3 : 0};
  }
  const char* capture = std::getenv("NORVESSA_CAPTURE_ANSWER_SEEDS");
  int answers = 0;
  auto exchange = [&](const CloudStation& station, const Json& push) {
    wire::BatchSyncRequest sent = request;
    for (const auto& kind : wire::kKinds) {
      if (push.contains(kind.push_key)) {
        sent.push[wire::IndexOf(kind)] = push[kind.push_key].get<std::vector<Json>>();
      }
    }
    auto answer = station.Call("POST", kBatchPath, wire::EncodeBatchRequest(sent));
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_EQ(answer->status, 200) << answer->body;
    auto decoded = wire::DecodeBatchResponse(answer->body);
    ASSERT_TRUE(decoded) << decoded.error().message;
    Status checked = wire::CheckBatchAnswer(sent, *decoded);
    EXPECT_TRUE(checked) << checked.error().message << "\n" << answer->body;
    if (capture != nullptr && GetParam() == "Sqlite") {
      ASSERT_TRUE(WriteFileAtomic(std::filesystem::path(capture) /
                                      ("service_answer_" + std::to_string(++answers)),
                                  answer->body, 0644));
    }
  };
  const std::string id = "0190d1e2-0000-7000-8000-0000000000";
  Json rows = Json::array();
  for (int i = 10; i < 15; ++i) rows.push_back(Patient(id + std::to_string(i), "2026-03-01T10:00:00.000Z"));
  // Accepted rows, then from another station: a stale copy (rejected with the stored one),
  // a row without its time (failed), and a pull that brings the first station's rows.
  exchange(front_desk, Json{{"patients", rows},
                            {"appointments", {Json{{"id", "a-1"}, {"updatedAt", "2026-03-02T08:00:00.000Z"}}}}});
  Json stale = rows[0];
  stale["updatedAt"] = "2026-03-01T09:00:00.000Z";
  exchange(doctor, Json{{"patients", {stale, Json{{"id", id + "99"}}}}});
  exchange(doctor, Json::object());
}

INSTANTIATE_TEST_SUITE_P(Stores, CloudBatchTest, ::testing::Values("Sqlite", "Postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace norvessa::testing
