/*
 * Sets up one sync station for tests: a database, a cloud identity and a sync engine wired to
 * both, plus a small notes kind that gives the engine something to carry. Local notes leave
 * through prepare_push, the cloud's answer is settled in apply_push, and incoming rows land
 * through apply_pull, with both apply steps sharing one upsert. Start builds the parts in the
 * order they depend on each other, since client and engine options take their keys and clock from
 * the cloud station. The engine borrows from the other members, so it has to go first at teardown.
 */
#include <fmt/format.h>

#include "core/base/files.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/timestamps.h"
#include "modules/imagestore/imagestore.h"
#include "modules/sync/engine.h"
#include "modules/sync/push_confirm.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

// IF NOT EXISTS matters because Start runs this even on a database the caller hands in, which may
// already have the table. The UNIQUE on uuid is what the upsert's ON CONFLICT (uuid) needs.
constexpr std::string_view kTestNotesSchema =
    "CREATE TABLE IF NOT EXISTS engine_test_notes (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  uuid TEXT NOT NULL UNIQUE,\n"
    "  body TEXT NOT NULL DEFAULT '',\n"
    "  updated_at TEXT NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_engine_test_notes_sync_feed\n"
    "  ON engine_test_notes(updated_at, id);";

constexpr sync::FeedTarget kNotesFeed{kTestNotesTable, "updated_at", ""};

struct Note {
  std::int64_t ID = 0;
  std::string Uuid, Body, UpdatedAt;
  static constexpr std::array<std::string_view, 4> kColumns{"id", "uuid", "body", "updated_at"};
  // Same order as kColumns and as the select list in prepare_push; a new column has to be added to
  // all three.
  auto Fields() { return models::Tie(ID, Uuid, Body, UpdatedAt); }
};

// Written when newer than the local copy (a tie keeps it), or when `tie_wins`.
Status WriteNote(models::Queries& q, const Json& record, bool tie_wins) {
  // The upsert compares times as text, so the incoming one is normalized before it meets the
  // stored one.
  auto time = helpers::NormalizeISOTimestamp(record.value("updatedAt", ""));
  if (!time) return Fail(time.error());
  // With both copies at 10:00:05, ">" leaves the local body alone and ">=" replaces it. A copy
  // that loses changes no row, and the statement still succeeds.
  const std::string sql = fmt::format(
      "INSERT INTO engine_test_notes (uuid, body, updated_at) VALUES (?, ?, ?) "
      "ON CONFLICT (uuid) DO UPDATE SET body = excluded.body, updated_at = excluded.updated_at "
      "WHERE excluded.updated_at {} engine_test_notes.updated_at",
      tie_wins ? ">=" : ">");
  NV_RETURN_IF_ERROR(models::Exec(q.db(), sql, record.value("id", ""), record.value("body", ""),
                                  *time));
  return Ok();
}

}  // namespace

sync::KindEntry TestNotesKind(std::string_view push_key) {
  // The lookup is dereferenced at once, so push_key must name a kind the wire table knows.
  const sync::wire::Kind& kind = *sync::wire::KindOfPushKey(push_key);
  sync::KindOps ops;
  ops.prepare_push = [](sync::KindCall& call) -> Result<sync::PreparedPush> {
    sync::PreparedPush out;
    // Read first: its time and row are the starting point of the feed query below.
    NV_ASSIGN_OR_RETURN(out.cursor, sync::PushCursorValue(call.q, kTestNotesTable));
    NV_ASSIGN_OR_RETURN(
        auto notes, models::QueryMany<Note>(call.q.db(),
                                            sync::FeedStatement(kNotesFeed,
                                                                "id, uuid, body, updated_at"),
                                            out.cursor.time, out.cursor.row,
                                            std::int64_t(sync::wire::kBatchRowLimit)));
    for (const auto& n : notes) {
      out.rows.push_back(Json{{"id", n.Uuid}, {"body", n.Body}, {"updatedAt", n.UpdatedAt}});
      // The cloud sees the uuid as "id"; the local row number stays here, kept with the time for
      // settling the push.
      out.sent.push_back({n.Uuid, n.UpdatedAt, n.ID});
    }
    return out;
  };
  ops.prepare_pull = [](sync::KindCall& call) {
    return sync::PullCursorValue(call.q, kTestNotesTable);
  };
  ops.apply_push = [](sync::KindCall& call, const sync::PreparedPush& prepared,
                      const sync::wire::PushKindResponse& answer) -> Status {
    std::vector<std::string> rejected_ids;
    for (const auto& copy : answer.rejected) {
      // The cloud's verdict settles a tie.
      NV_RETURN_IF_ERROR(WriteNote(call.q, copy, /*tie_wins=*/true));
      rejected_ids.push_back(copy.value("id", ""));
    }
    // Runs after the rejected copies are written, so a failed write returns before the push is
    // settled.
    return sync::SettlePush(call, kTestNotesTable, prepared, answer, rejected_ids);
  };
  ops.apply_pull = [](sync::KindCall& call, const sync::wire::PullKindResponse& answer) -> Status {
    for (const auto& row : answer.rows) NV_RETURN_IF_ERROR(WriteNote(call.q, row, false));
    // The cursor takes the server's time, not a row's, and moves only once every row is written;
    // an earlier failure leaves it where it was.
    NV_ASSIGN_OR_RETURN(std::string cursor, helpers::NormalizeISOTimestamp(answer.server_time));
    return sync::setPullCursor(call.q, kTestNotesTable, cursor);
  };
  sync::KindEntry entry = sync::EntryFor(kind, std::move(ops));
  entry.stem = "TestNotes";
  entry.message_name = "test notes";
  entry.cursor_key = kTestNotesTable;
  entry.pulls = true;
  return entry;
}

Result<std::unique_ptr<EngineStation>> EngineStation::Start(const CloudService& service,
                                                            CloudAccount account,
                                                            Options options) {
  std::unique_ptr<EngineStation> s(new EngineStation());
  // A database passed in stays the caller's and must outlive the station; own_db_ is then empty.
  if (options.database != nullptr) {
    s->db_ = options.database;
  } else {
    NV_ASSIGN_OR_RETURN(s->own_db_, database::testing::TestDatabase::Create());
    s->db_ = s->own_db_.get();
  }
  NV_RETURN_IF_ERROR(s->db_->Exec(kTestNotesSchema));
  // A store passed in wins over with_images. With neither, images_ stays empty.
  if (options.image_store) {
    s->images_ = std::move(options.image_store);
  } else if (options.with_images) {
    s->protector_ = std::make_unique<protect::FakeProtector>();
    s->images_ = std::make_shared<imagestore::ImageStore>(s->db_->dir(), *s->protector_);
  }
  if (options.primary_station) {
    models::Queries q(s->db_->pool());
    NV_RETURN_IF_ERROR(q.UpsertStationByUUID({"station-" + options.installation_id,
                                              "Front desk", 1, "{}"}));
  }
  s->cloud_ = std::make_unique<CloudStation>(service, account, options.installation_id);

  sync::ClientOptions client;
  client.server_url = options.server_url.empty()
                          ? "https://localhost:" + std::to_string(service.port()) + "/"
                          : options.server_url;
  client.app_version = options.app_version;
  client.keys = sync::KeysOf(s->cloud_->device());
  if (options.ca_pem.empty()) {
    NV_ASSIGN_OR_RETURN(std::string ca, ReadFile(service.ca_file()));
    client.ca_pem = std::move(ca);
  } else {
    client.ca_pem = options.ca_pem;
  }
  client.clock = s->cloud_->clock_ptr();

  sync::EngineOptions engine;
  engine.images = s->images_;
  s->timer_ = std::make_shared<sync::ManualWakeTimer>();
  engine.timer = s->timer_;
  engine.clock = s->cloud_->clock_ptr();
  if (options.kinds) {
    options.kinds(engine.kinds);
  } else {
    NV_RETURN_IF_ERROR(engine.kinds.Add(TestNotesKind()));
  }
  CloudStation* cloud = s->cloud_.get();
  const bool with_credentials = options.credentials;
  // Captures a raw pointer to the cloud station, so the engine must not outlive it. Missing
  // credentials fail when a call asks for them, not in Start.
  sync::CredentialsSource credentials = [cloud, with_credentials]() -> Result<sync::CallCredentials> {
    if (!with_credentials) return Fail(MakeError("account credentials are missing"));
    return sync::CallCredentials{cloud->account().id, cloud->account().api_key,
                                 cloud->installation_id()};
  };
  // Copied before the originals are moved into the engine on the next statement.
  s->client_options_ = client;
  s->credentials_ = credentials;
  s->engine_ = sync::NewEngine(s->db_->pool(), s->db_->dir(), std::move(credentials),
                               std::move(client), std::move(engine));
  return s;
}

// The engine's credentials callback points into cloud_, so the engine is destroyed while the other
// members still exist.
EngineStation::~EngineStation() { engine_.reset(); }

database::Pool& EngineStation::pool() { return db_->pool(); }

const std::filesystem::path& EngineStation::dir() const { return db_->dir(); }

Status EngineStation::Exec(std::string_view sql) { return db_->Exec(sql); }

// Failures come back as text, so a bad query shows up as a mismatch in the test's comparison. A
// null column reads as "NULL".
std::string EngineStation::Value(std::string_view sql) {
  auto text = models::QueryOne<std::optional<std::string>>(db_->pool(), sql);
  if (!text) return "error: " + text.error().message;
  return text->value_or("NULL");
}

}  // namespace norvessa::testing
