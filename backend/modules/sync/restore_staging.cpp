/*
 * Spools fetched rows into an encrypted SQLite file and reads them back kind by kind. Open creates
 * the file under a fresh random key; Begin, Put and End write one kind in one transaction; Each
 * and Count then read what was committed. Rows are keyed by the kind's place and their id, and a
 * number that grows through the whole run gives their order. The destructor closes the database
 * and deletes the file.
 */
#include "modules/sync/restore_staging.h"

#include <fmt/format.h>

#include <system_error>

#include "core/base/random.h"
#include "core/database/open.h"
#include "core/database/sqlite.h"
#include "core/database/vfs/vfs.h"
#include "core/helpers/ids.h"

namespace norvessa::sync {
namespace fs = std::filesystem;
namespace {

// A kind's rows in the order received: `seq` grows with every row put, and a later copy of
// an id takes the new number, so the order is the order of each id's last copy.
constexpr std::string_view kSchema =
    "CREATE TABLE staged (place INTEGER NOT NULL, id TEXT NOT NULL, seq INTEGER NOT NULL, "
    "doc TEXT NOT NULL, PRIMARY KEY (place, id));"
    "CREATE INDEX staged_order ON staged (place, seq);";
// Ids p-0 to p-199 take seq 1 to 200. If p-0 comes again it gets 201, so its single row now holds
// the newer document and is read after p-199.
constexpr std::string_view kPut =
    "INSERT INTO staged (place, id, seq, doc) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (place, id) DO UPDATE SET seq = excluded.seq, doc = excluded.doc";
// Continues after the last seq read instead of using an offset, so each chunk starts straight from
// the index.
constexpr std::string_view kChunk =
    "SELECT seq, id, doc FROM staged WHERE place = ?1 AND seq > ?2 ORDER BY seq LIMIT ?3";
constexpr std::string_view kCount = "SELECT count(*) FROM staged WHERE place = ?1";
constexpr std::int64_t kChunkRows = 256;
// The staging file's page cache: what a run holds of it in memory.
constexpr std::string_view kCachePragma = "cache_size=-4096";

bool IsStagingName(const std::string& name) {
  if (!name.starts_with(kStagingPrefix)) return false;
  for (std::string_view tail : {"", "-journal", "-wal", "-shm"}) {
    std::string suffix = std::string(kStagingSuffix) + std::string(tail);
    // The length test asks for at least one character between prefix and suffix, so
    // "restore-fetch-.db" is not taken for a staging file.
    if (name.size() > kStagingPrefix.size() + suffix.size() && name.ends_with(suffix)) return true;
  }
  return false;
}

void RemoveWithCompanions(const fs::path& db) {
  std::error_code ec;
  for (std::string_view tail : {"", "-journal", "-wal", "-shm"}) {
    // Errors are dropped because a companion file is often not there.
    fs::remove(fs::path(db.string() + std::string(tail)), ec);
  }
}

}  // namespace

void SweepRestoreStaging(const fs::path& data_dir) {
  std::error_code ec;
  fs::directory_iterator it(data_dir, ec);
  if (ec) return;
  // Paths are gathered first, so that the folder does not change while it is being walked.
  std::vector<fs::path> found;
  for (const auto& entry : it) {
    if (IsStagingName(entry.path().filename().string())) found.push_back(entry.path());
  }
  for (const auto& path : found) fs::remove(path, ec);
}

Result<std::unique_ptr<RestoreStaging>> RestoreStaging::Open(const fs::path& data_dir) {
  // Must come before the pool opens, as the file is reached through this layer.
  NV_RETURN_IF_ERROR(database::vfs::RegisterAdiantumVfs());
  std::unique_ptr<RestoreStaging> s(new RestoreStaging());
  s->path_ = data_dir / fmt::format("{}{}{}", kStagingPrefix, helpers::GenerateUUID(),
                                    kStagingSuffix);
  // A key of the run's own, held only in memory: nothing fetched outlives the run readable.
  const std::string key = RandomBytes(database::kDatabaseKeySize);
  database::PoolOptions options;
  NV_ASSIGN_OR_RETURN(options.open_string,
                      database::EncryptedFileURIUnderKey(s->path_, key, {}));
  for (auto p : database::vfs::kRequiredPragmas) options.extra_pragmas.emplace_back(p);
  options.extra_pragmas.emplace_back(kCachePragma);
  options.max_connections = 1;
  auto pool = database::Pool::Open(std::move(options));
  if (!pool) {
    RemoveWithCompanions(s->path_);
    return Fail(pool.error());
  }
  s->pool_ = std::move(*pool);
  {
    // The inner block gives the lease back before the staging is returned. If the schema fails,
    // the destructor of `s` removes the file.
    NV_ASSIGN_OR_RETURN(database::Lease lease, s->pool_->Acquire());
    NV_RETURN_IF_ERROR(database::ExecScript(lease.get(), kSchema));
  }
  return s;
}

RestoreStaging::~RestoreStaging() {
  // The order matters: an open transaction ends before its pool closes, and the file is deleted
  // only after that.
  tx_.reset();
  pool_.reset();
  RemoveWithCompanions(path_);
}

Status RestoreStaging::Begin(const wire::Kind& kind) {
  NV_ASSIGN_OR_RETURN(database::Tx tx, pool_->BeginImmediate());
  tx_ = std::make_unique<database::Tx>(std::move(tx));
  kind_place_ = kind.place;
  return Ok();
}

Status RestoreStaging::Put(const std::vector<Json>& rows) {
  if (!tx_) return Fail(MakeError("the staging has no open kind"));
  NV_ASSIGN_OR_RETURN(database::Lease lease, tx_->Acquire());
  NV_ASSIGN_OR_RETURN(database::Stmt put, database::Stmt::Prepare(lease.get(), kPut));
  for (const Json& row : rows) {
    // A statement that has been stepped must be reset before SQLite accepts new bindings; on the
    // first row this does nothing.
    sqlite3_reset(put.get());
    // Each row must be an object, and its id a text, which the fetch has checked. The sequence is
    // not reset between kinds.
    NV_RETURN_IF_ERROR(database::BindAll(put, std::int64_t(kind_place_),
                                         row.value("id", std::string()), ++seq_, row.dump()));
    NV_RETURN_IF_ERROR(put.Step());
  }
  return Ok();
}

Status RestoreStaging::End() {
  if (!tx_) return Ok();
  Status committed = tx_->Commit();
  // Dropped even when the commit fails, so a failed kind does not stay open.
  tx_.reset();
  return committed;
}

Status RestoreStaging::Each(const wire::Kind& kind, const RowVisitor& each) {
  // The first row put gets seq 1, so starting after 0 misses nothing. A kind of 600 rows is read
  // as 256, 256 and 88, and the empty fourth chunk ends the walk.
  std::int64_t after = 0;
  for (;;) {
    struct Staged {
      std::int64_t seq;
      std::string id, doc;
    };
    std::vector<Staged> chunk;
    {
      NV_ASSIGN_OR_RETURN(database::Lease lease, pool_->Acquire());
      NV_ASSIGN_OR_RETURN(database::Stmt read, database::Stmt::Prepare(lease.get(), kChunk));
      NV_RETURN_IF_ERROR(database::BindAll(read, std::int64_t(kind.place), after, kChunkRows));
      for (;;) {
        NV_ASSIGN_OR_RETURN(bool more, read.Step());
        if (!more) break;
        Staged s;
        database::ReadValue(read.get(), 0, s.seq);
        database::ReadValue(read.get(), 1, s.id);
        database::ReadValue(read.get(), 2, s.doc);
        chunk.push_back(std::move(s));
      }
    }
    if (chunk.empty()) return Ok();
    for (const Staged& s : chunk) {
      // With exceptions off, unreadable text gives a discarded value, which fails the object test
      // below.
      Json row = Json::parse(s.doc, nullptr, /*allow_exceptions=*/false);
      if (!row.is_object()) return Fail(MakeError("the staged record is not JSON"));
      NV_RETURN_IF_ERROR(each(s.id, row));
    }
    after = chunk.back().seq;
  }
}

// Counts distinct ids: 200 rows and one repeated id give 200, not 201.
Result<std::int64_t> RestoreStaging::Count(const wire::Kind& kind) {
  NV_ASSIGN_OR_RETURN(database::Lease lease, pool_->Acquire());
  NV_ASSIGN_OR_RETURN(database::Stmt count, database::Stmt::Prepare(lease.get(), kCount));
  NV_RETURN_IF_ERROR(database::BindAll(count, std::int64_t(kind.place)));
  NV_ASSIGN_OR_RETURN(bool row, count.Step());
  std::int64_t n = 0;
  if (row) database::ReadValue(count.get(), 0, n);
  return n;
}

}  // namespace norvessa::sync
