// The /uploads routes through real HTTPS on loopback: rule texts, statuses, the envelope on
// failure, the update by uuid, the refusal of names no image store can hold, and deletions.

#include "routes/uploads/routes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/base/random.h"
#include "core/database/sqlite.h"
#include "tests/server/harness.h"

namespace norvessa::routes::uploads {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Gives each test its own server with only the upload routes registered, plus a station token and
// an employee token. Several tests count rows or expect exact totals, so they depend on starting
// with an empty uploads table.
class UploadRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      // The skip leaves SetUp at once, so no server is made and no sink is swapped; TearDown still
      // runs and must cope with both being unset.
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    // Log output is dropped for the length of the test; the former sink is kept for TearDown.
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    options.register_routes = [](http::RouterGroup& api, database::Pool& pool,
                                 broadcast::Broadcaster&) { RegisterRoutes(api, pool); };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    token_ = h_->Employee("assistant").token;
  }
  void TearDown() override {
    // The server goes first, while logging is still silenced, so anything it logs on the way down
    // is dropped too.
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  // `path` is relative to the uploads group and starts with a slash; both tokens go with every
  // request.
  Response Call(const std::string& method, const std::string& path, const std::string& body = "") {
    return h_->As(method, "/api/v1/uploads" + path, station_, token_, body);
  }
  Response Post(const std::string& path, const Json& body) {
    return Call("POST", path, body.dump());
  }
  // A stored record; its answer's upload.
  Json Create(const std::string& filename, Json extra = Json::object()) {
    // Set last, so the `filename` argument wins over one given in `extra`.
    extra["filename"] = filename;
    auto r = Post("/create", extra);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json()["data"];
  }
  std::int64_t Count(const std::string& sql) {
    // Stays -1 when the query yields no row, so a failed count cannot pass for an expected 0.
    std::int64_t n = -1;
    auto lease = h_->db().pool().Acquire();
    EXPECT_TRUE(lease);
    auto stmt = database::Stmt::Prepare(lease->get(), sql);
    EXPECT_TRUE(stmt);
    if (auto row = stmt->Step(); row && *row) n = sqlite3_column_int64(stmt->get(), 0);
    return n;
  }

  log::Sink prev_sink_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_;
  std::string token_;
};

// Each case breaks one rule. A missing field and a blank one fail different rules, which the texts
// show: "filename is required" when the key is absent, "Filename is required" when it holds only
// spaces.
TEST_F(UploadRoutesTest, RuleFailuresAnswer400WithTheRulesTextInMessage) {
  struct Case {
    std::string path;
    Json body;
    std::string message;
  };
  const std::string long_name = std::string(252, 'a') + ".png";  // 256 characters
  const std::vector<Case> cases = {
      {"/create", Json::object(), "filename is required"},
      {"/create", {{"filename", "   "}}, "Filename is required"},
      {"/create", {{"filename", long_name}}, "Filename must be at most 255 characters"},
      {"/create", {{"filename", "a.png"}, {"uuid", "nope"}}, "Invalid UUID format"},
      {"/create", {{"filename", "a.png"}, {"size", -1}}, "Size must be greater than or equal to 0"},
      {"/create", {{"filename", "a.png"}, {"url", "bare"}}, "URL must be a valid URL"},
      {"/create", {{"filename", "a.png"}, {"mimeType", std::string(101, 'x')}},
       "MIME type must be at most 100 characters"},
      {"/upsert", {{"filename", "a.png"}, {"url", "not a url"}}, "URL must be a valid URL"},
      {"/mark-synced", {{"url", "/cloud/x"}}, "uuids is required"},
      {"/mark-synced", {{"uuids", {"nope"}}, {"url", "/cloud/x"}}, "Invalid UUID format"},
      {"/mark-synced", {{"uuids", {NewUuidV7()}}}, "url is required"},
      {"/mark-synced", {{"uuids", {NewUuidV7()}}, {"url", "   "}}, "URL is required"},
  };
  for (const auto& c : cases) {
    auto r = Post(c.path, c.body);
    EXPECT_EQ(r.status, 400) << c.path << " " << c.body.dump();
    EXPECT_EQ(r.json()["message"], c.message) << c.body.dump();
    EXPECT_EQ(r.json()["success"], false);
    // Rule failures put their text in `message`; a body that cannot be decoded is answered with
    // `error` instead, so clients can meet either key on a 400.
    EXPECT_FALSE(r.json().contains("error")) << r.body;
  }
  // Updates check the same rows.
  Create("u.png");
  // The controller checks the body before the service is asked, so the stored record plays no part
  // in this refusal.
  auto r = Call("PUT", "/filename/u.png", Json{{"size", -3}}.dump());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["message"], "Size must be greater than or equal to 0");
}

TEST_F(UploadRoutesTest, TheCloudFormTheSyncEngineWritesPassesEveryRouteThatChecksAUrl) {
  // "cloud:" and the upload's uuid is what the sync engine stores once a file reached the
  // cloud; every route whose body carries a url takes it, and stores it as sent.
  struct Case {
    const char* name;
    bool stored_first;  // the route changes a pending record, else it creates one
    // Sends the url by the route under test; `upload` supplies the uuid and filename the route
    // needs.
    std::function<Response(const Json& upload, const std::string& url)> send;
    int status;
  };
  const std::vector<Case> cases = {
      {"create", false,
       [&](const Json& u, const std::string& url) {
         // Create sends a uuid of its own choosing, since the url has to contain the uuid before
         // the record exists.
         return Post("/create", {{"uuid", u["uuid"]}, {"filename", u["filename"]}, {"url", url}});
       },
       201},
      {"upsert", true,
       [&](const Json& u, const std::string& url) {
         return Post("/upsert", {{"filename", u["filename"]}, {"url", url}});
       },
       201},
      {"update by file name", true,
       [&](const Json& u, const std::string& url) {
         return Call("PUT", "/filename/" + u["filename"].get<std::string>(),
                     Json{{"url", url}}.dump());
       },
       200},
      {"update by uuid", true,
       [&](const Json& u, const std::string& url) {
         return Call("PUT", "/uuid/" + u["uuid"].get<std::string>(), Json{{"url", url}}.dump());
       },
       200},
      {"mark synced", true,
       [&](const Json& u, const std::string& url) {
         return Post("/mark-synced", {{"uuids", {u["uuid"]}}, {"url", url}});
       },
       200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // `c` refers to the element inside the vector, so the pointer difference is its index:
    // cloud0.png to cloud4.png, one name per case. Taking `c` by value would break this.
    const std::string filename = "cloud" + std::to_string(&c - cases.data()) + ".png";
    // For create, the record is only described here and nothing is stored; the other routes start
    // from a stored record without a url.
    const Json upload =
        c.stored_first ? Create(filename) : Json{{"uuid", NewUuidV7()}, {"filename", filename}};
    const std::string url = "cloud:" + upload["uuid"].get<std::string>();
    auto r = c.send(upload, url);
    // Stops the test on a wrong status, as the read below would only report a misleading second
    // failure.
    ASSERT_EQ(r.status, c.status) << r.body;
    auto read = Call("GET", "/uuid/" + upload["uuid"].get<std::string>());
    // Read back through a separate request, so the check covers what was stored and not just what
    // the route answered.
    EXPECT_EQ(read.json()["data"]["upload"]["url"], url) << read.body;
    EXPECT_EQ(read.json()["data"]["upload"]["isSynced"], true);
  }
  // Another opaque scheme, or the scheme alone, is still no URL.
  for (const char* url : {"javascript:alert(1)", "data:image/png;base64,AAAA", "cloud:"}) {
    // The same filename serves all three urls, because a refused create stores nothing.
    auto r = Post("/create", {{"filename", "x.png"}, {"url", url}});
    EXPECT_EQ(r.status, 400) << url;
    EXPECT_EQ(r.json()["message"], "URL must be a valid URL") << url;
  }
}

TEST_F(UploadRoutesTest, ValuesPassTheirChecksTrimmedButAreStoredAsSent) {
  // 250 letters, one accented letter and ".png" make 255 characters but 256 bytes, so this passes
  // only if the limit counts characters.
  const std::string accented = std::string(250, 'a') + "\xC3\xA9.png";  // 255 characters
  // The surrounding spaces, the capitals in the type, the size 0 and the empty url must all
  // survive unchanged; the 0 and the empty url must not be taken for missing values.
  Json stored = Create(" photo.png ", {{"mimeType", "IMAGE/PNG"}, {"size", 0}, {"url", ""}});
  EXPECT_EQ(stored["filename"], " photo.png ");
  EXPECT_EQ(stored["mimeType"], "IMAGE/PNG");
  EXPECT_EQ(stored["size"], 0);
  EXPECT_EQ(stored["url"], "");
  EXPECT_EQ(stored["isSynced"], true);  // an empty url counts as synced
  EXPECT_EQ(Create(accented)["filename"], accented);

  // A size given as text fails while the body is decoded, before any rule runs, hence `error` and
  // no `message`.
  auto typed = Post("/create", {{"filename", "b.png"}, {"size", "12"}});
  EXPECT_EQ(typed.status, 400);
  EXPECT_TRUE(typed.json().contains("error"));
  EXPECT_FALSE(typed.json().contains("message")) << typed.body;
}

// Both routes share one check, which runs after the field rules. Besides separators of either
// kind, it refuses a lone dot and two dots in a row inside a name, as in "x..y.png".
TEST_F(UploadRoutesTest, NamesNoImageStoreCouldHoldAreRefusedOnCreateAndUpsert) {
  for (const std::string path : {"/create", "/upsert"}) {
    for (const std::string name : {"../secrets.enc", "a/b.png", "a\\b.png", ".", "x..y.png"}) {
      auto r = Post(path, {{"filename", name}});
      EXPECT_EQ(r.status, 400) << path << " " << name;
      EXPECT_EQ(r.json()["message"], "Invalid filename") << name;
    }
  }
  // None of the ten refused requests may have left a row behind.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM uploads"), 0);
}

// A taken name or uuid is reported as a duplicate, while a taken url surfaces only as a failed
// insert with a general message.
TEST_F(UploadRoutesTest, CreateRefusesATakenNameOrUuidAndATakenUrlFailsTheInsert) {
  Json first = Create("a.png", {{"url", "/cloud/a"}});
  auto by_name = Post("/create", {{"filename", "a.png"}});
  EXPECT_EQ(by_name.status, 400);
  EXPECT_EQ(by_name.json()["message"], "Upload already exists");
  EXPECT_EQ(by_name.json()["error"], "duplicate");
  EXPECT_EQ(by_name.json()["data"]["id"], 0);  // the zero record, still written
  // The filename is new here, so only the uuid can cause the refusal.
  auto by_uuid = Post("/create", {{"filename", "b.png"}, {"uuid", first["uuid"]}});
  EXPECT_EQ(by_uuid.json()["message"], "Upload already exists");
  // Name and uuid are both free, which leaves the url as the only clash.
  auto by_url = Post("/create", {{"filename", "c.png"}, {"url", "/cloud/a"}});
  EXPECT_EQ(by_url.status, 400);
  EXPECT_EQ(by_url.json()["message"], "Failed to create upload");
}

TEST_F(UploadRoutesTest, UpsertAnswers201OnInsertAndOnUpdateKeepingWhatIsNotGiven) {
  std::string uuid = NewUuidV7();
  auto inserted = Post("/upsert", {{"filename", "p.png"}, {"uuid", uuid}, {"size", 10},
                                   {"url", "/cloud/p"}});
  ASSERT_EQ(inserted.status, 201) << inserted.body;
  EXPECT_EQ(inserted.json()["message"], "Upload upserted successfully");
  // The second call brings a different uuid for the same filename. The row is found by its name,
  // so the first uuid must stay.
  auto updated =
      Post("/upsert", {{"filename", "p.png"}, {"uuid", NewUuidV7()}, {"mimeType", "image/png"}});
  ASSERT_EQ(updated.status, 201) << updated.body;
  Json row = updated.json()["data"];
  EXPECT_EQ(row["uuid"], uuid);
  EXPECT_EQ(row["mimeType"], "image/png");
  // Size and url were not sent the second time and keep their values, unlike the update routes,
  // where an absent url is cleared.
  EXPECT_EQ(row["size"], 10);
  EXPECT_EQ(row["url"], "/cloud/p");
  EXPECT_EQ(row["createdAt"], inserted.json()["data"]["createdAt"]);
}

TEST_F(UploadRoutesTest, UpdatesByFileNameAndByUuidApplyTheBody) {
  Json a = Create("a.png", {{"url", "/cloud/a"}, {"size", 5}});
  // An empty body clears the url: the record is pending again.
  auto cleared = Call("PUT", "/filename/a.png", "{}");
  ASSERT_EQ(cleared.status, 200) << cleared.body;
  EXPECT_EQ(cleared.json()["message"], "Upload updated successfully");
  // A record without a url leaves the key out of its answer; an empty url would still be written
  // and would count as synced.
  EXPECT_FALSE(cleared.json()["data"]["upload"].contains("url"));
  EXPECT_EQ(cleared.json()["data"]["upload"]["isSynced"], false);
  // Only the url is cleared by leaving it out; the absent size keeps its 5.
  EXPECT_EQ(cleared.json()["data"]["upload"]["size"], 5);

  auto by_uuid = Call("PUT", "/uuid/" + a["uuid"].get<std::string>(),
                      Json{{"url", "/cloud/again"}, {"mimeType", "image/png"}}.dump());
  ASSERT_EQ(by_uuid.status, 200) << by_uuid.body;
  EXPECT_EQ(by_uuid.json()["message"], "Upload updated successfully");
  auto read = Call("GET", "/uuid/" + a["uuid"].get<std::string>());
  EXPECT_EQ(read.json()["data"]["upload"]["url"], "/cloud/again");
  EXPECT_EQ(read.json()["data"]["upload"]["mimeType"], "image/png");

  for (const std::string& path : {"/uuid/" + NewUuidV7(), std::string("/filename/none.png")}) {
    // An empty object passes the update rules, so the refusal comes from the missing record, with
    // 400 and not the 404 of a read.
    auto missing = Call("PUT", path, "{}");
    EXPECT_EQ(missing.status, 400) << path;
    EXPECT_EQ(missing.json()["message"], "Upload not found");
    EXPECT_EQ(missing.json()["error"], "not found");
  }
  // The record exists, but a lone brace is no JSON, so the request ends at decoding.
  auto bad_body = Call("PUT", "/uuid/" + a["uuid"].get<std::string>(), "{");
  EXPECT_EQ(bad_body.status, 400);
  EXPECT_TRUE(bad_body.json().contains("error"));
}

TEST_F(UploadRoutesTest, ReadsOfAMissingRecordAnswer404AndOtherFailures400) {
  auto by_uuid = Call("GET", "/uuid/" + NewUuidV7());
  EXPECT_EQ(by_uuid.status, 404);
  EXPECT_EQ(by_uuid.json()["message"], "Upload not found");
  EXPECT_EQ(by_uuid.json()["error"], "not found");
  // The failure envelope still carries a record, with every reader expected to go by `success` and
  // not by the presence of data.
  EXPECT_EQ(by_uuid.json()["data"]["upload"]["id"], 0);
  EXPECT_EQ(Call("GET", "/filename/none.png").status, 404);
  // A deletion of a missing record answers 400, with the same message that a read gives with 404.
  auto del = Call("DELETE", "/uuid/" + NewUuidV7());
  EXPECT_EQ(del.status, 400);
  EXPECT_EQ(del.json()["message"], "Upload not found");
  EXPECT_EQ(Call("DELETE", "/filename/none.png").status, 400);
  // A deletion that found nothing must not leave a deletion record either.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_deletions"), 0);
}

TEST_F(UploadRoutesTest, MarkingSynced) {
  Json a = Create("a.png");
  Json b = Create("b.png");
  Json c = Create("c.png", {{"url", "/cloud/c"}});
  // Plain strings for building paths; the Json values would not join onto them.
  const std::string au = a["uuid"], bu = b["uuid"], cu = c["uuid"];

  // One url for two pending rows breaks its uniqueness: nothing changes.
  auto both = Post("/mark-synced", {{"uuids", {au, bu}}, {"url", "/cloud/same"}});
  EXPECT_EQ(both.status, 400);
  EXPECT_EQ(both.json()["message"], "Failed to mark uploads as synced");
  // A null url marks a pending row. The first of the two updates could have succeeded alone, so a
  // count of 2 shows that the batch is applied as a whole or not at all.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM uploads WHERE url IS NULL"), 2);

  // A synced row in the list is left alone.
  auto one = Post("/mark-synced", {{"uuids", {au, cu}}, {"url", "/cloud/a"}});
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(one.json()["message"], "Uploads marked as synced successfully");
  EXPECT_FALSE(one.json().contains("data"));
  // `c` was in the list but keeps its own url, since only pending rows are changed.
  EXPECT_EQ(Call("GET", "/uuid/" + cu).json()["data"]["upload"]["url"], "/cloud/c");
  // An unknown uuid is passed over in the bulk form and still answers 200; the single form below
  // refuses a record it cannot change.
  EXPECT_EQ(Post("/mark-synced", {{"uuids", {NewUuidV7()}}, {"url", "/cloud/z"}}).status, 200);

  // Without a url the record is synced with an empty one.
  auto empty = Post("/" + bu + "/sync", Json::object());
  ASSERT_EQ(empty.status, 200) << empty.body;
  EXPECT_EQ(empty.json()["message"], "Upload marked as synced successfully");
  EXPECT_EQ(empty.json()["data"]["upload"]["url"], "");
  EXPECT_EQ(empty.json()["data"]["upload"]["isSynced"], true);
  // The empty url already counts as synced, so a real url can no longer be set through this route.
  // One message covers both an unknown and an already synced record.
  auto again = Post("/" + bu + "/sync", {{"url", "/cloud/b"}});
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.json()["message"], "Upload not found or already synced");
  EXPECT_EQ(again.json()["error"], "not found");

  auto pending = Call("GET", "/pending");
  ASSERT_EQ(pending.status, 200);
  // With nothing pending, the list is left out of the envelope altogether and not sent as an empty
  // array.
  EXPECT_FALSE(pending.json().contains("data")) << pending.body;
  auto status = Call("GET", "/sync-status");
  // By now `a` has "/cloud/a", `b` an empty url and `c` its original one: three synced, none
  // pending.
  EXPECT_EQ(status.json()["data"],
            (Json{{"pendingUploads", 0}, {"syncedUploads", 3}, {"totalUploads", 3}}));
}

TEST_F(UploadRoutesTest, ListingNormalisesItsBoundsAndFiltersExactly) {
  // A limit of 0 becomes the default 20 and an offset of -1 becomes 0. The answer shows the
  // corrected bounds, and an empty listing has null for `uploads`.
  auto empty = Call("GET", "/?limit=0&offset=-1");
  ASSERT_EQ(empty.status, 200) << empty.body;
  EXPECT_EQ(empty.json()["data"],
            (Json{{"uploads", nullptr}, {"total", 0}, {"pendingCount", 0}, {"syncedCount", 0},
                  {"limit", 20}, {"offset", 0}}));
  // The creation order matters: the statement below turns ids 1, 2 and 3 into the days of
  // created_at, so a.png is the oldest and c.png the newest.
  Create("a.png");
  Create("b.png");
  Create("c.png", {{"url", "/cloud/c"}});
  // Rows made within one millisecond have no order of their own.
  ASSERT_TRUE(h_->db().Exec(
      "UPDATE uploads SET created_at = '2026-01-0' || id || 'T08:00:00.000Z'"));
  auto pending = Call("GET", "/?syncStatus=pending&limit=1");
  Json data = pending.json()["data"];
  // The pending filter returns both rows although the limit is 1; the limit is still echoed in the
  // answer.
  EXPECT_EQ(data["uploads"].size(), 2u);
  EXPECT_EQ(data["uploads"][0]["filename"], "a.png");  // oldest first
  EXPECT_EQ(data["total"], 2);
  EXPECT_EQ(data["syncedCount"], 1);
  EXPECT_EQ(data["limit"], 1);
  // The filter value is matched by exact case. "Pending" selects nothing special, so all three
  // rows come back, and the limit of -5 becomes 20.
  auto capital = Call("GET", "/?syncStatus=Pending&limit=-5");
  EXPECT_EQ(capital.json()["data"]["uploads"].size(), 3u);
  EXPECT_EQ(capital.json()["data"]["limit"], 20);
  // Unfiltered rows run c, b, a; skipping one and taking one gives b.png, while `total` still
  // counts all three.
  auto page = Call("GET", "/?limit=1&offset=1");
  ASSERT_EQ(page.json()["data"]["uploads"].size(), 1u);
  EXPECT_EQ(page.json()["data"]["uploads"][0]["filename"], "b.png");  // newest first
  EXPECT_EQ(page.json()["data"]["total"], 3);

  // The strict query parser refuses this before the controller is called, so the text arrives in
  // `error`.
  auto bad = Call("GET", "/?limit=ten");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.json()["success"], false);
  EXPECT_TRUE(bad.json().contains("error"));
}

// Sets up an upload used as patient photo and attachment, and another used as attachment only,
// then deletes one by uuid and one by filename to show that both routes clean up alike.
TEST_F(UploadRoutesTest, ADeletionLeavesOneRecordAndTakesTheAttachmentsWithIt) {
  auto patient = h_->db().InsertPatient();
  auto practitioner = h_->db().InsertPractitioner();
  ASSERT_TRUE(patient && practitioner);
  // The update of patients below has no condition; it is enough because the test inserts a single
  // patient.
  Json photo = Create("photo.png");
  Json scan = Create("scan.png");
  const std::string photo_uuid = photo["uuid"], scan_uuid = scan["uuid"];
  ASSERT_TRUE(h_->db().Exec(
      "UPDATE patients SET photo_uuid = '" + photo_uuid + "';"
      "INSERT INTO consultations (uuid, patient_uuid, practitioner_uuid, consultation_date) "
      "VALUES ('c-1', '" + *patient + "', '" + *practitioner + "', '2026-01-01');"
      "INSERT INTO consultation_attachments (uuid, consultation_uuid, upload_uuid) VALUES "
      "('att-1', 'c-1', '" + scan_uuid + "'), ('att-2', 'c-1', '" + photo_uuid + "');"));

  auto by_uuid = Call("DELETE", "/uuid/" + scan_uuid);
  ASSERT_EQ(by_uuid.status, 200) << by_uuid.body;
  EXPECT_EQ(by_uuid.json()["message"], "Upload deleted successfully");
  // The answer names the deleted row by id and uuid, and nothing more.
  EXPECT_EQ(by_uuid.json()["data"], (Json{{"id", scan["id"]}, {"uuid", scan_uuid}}));
  auto by_name = Call("DELETE", "/filename/photo.png");
  ASSERT_EQ(by_name.status, 200) << by_name.body;
  EXPECT_EQ(by_name.json()["data"]["uuid"], photo_uuid);

  // Each upload must have exactly one deletion record, whichever route removed it.
  for (const auto& uuid : {scan_uuid, photo_uuid}) {
    EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_deletions WHERE entity_type = 'uploads' AND "
                    "entity_uuid = '" + uuid + "'"),
              1);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_deletions"), 2);  // none for the attachments
  EXPECT_EQ(Count("SELECT COUNT(*) FROM consultation_attachments"), 0);
  // No patient may still point at the deleted photo.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM patients WHERE photo_uuid IS NOT NULL"), 0);
}

}  // namespace
}  // namespace norvessa::routes::uploads
