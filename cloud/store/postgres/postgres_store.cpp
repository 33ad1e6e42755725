// The store on a PostgreSQL server. An account's write lock is its row in `accounts`, taken
// FOR UPDATE at the start of WithAccount: it lives in the database, so it holds between the
// threads of one service and between several services on one database alike.

#include "cloud/store/postgres/postgres_store.h"

#include <algorithm>
#include <map>

#include "cloud/store/postgres/pg.h"
#include "cloud_postgres_schema.h"
#include "core/base/log.h"
#include "core/database/sync/runner.h"

namespace norvessa::cloud {
namespace {

using pg::Bytes;
using pg::Conn;
using pg::Rows;
using pg::Statement;

constexpr Statement kInsertAccount{
    "insert_account",
    "INSERT INTO accounts (id, name, api_key_sha256, active, created_at) "
    "VALUES ($1, $2, $3, $4, $5)"};
constexpr Statement kSelectAccount{
    "select_account",
    "SELECT id, name, api_key_sha256, active, created_at FROM accounts WHERE id = $1"};
constexpr Statement kSetApiKeyHash{"set_api_key_hash",
                                   "UPDATE accounts SET api_key_sha256 = $1 WHERE id = $2"};
constexpr Statement kDisableAccount{"disable_account",
                                    "UPDATE accounts SET active = false WHERE id = $1"};
constexpr Statement kLockAccount{"lock_account",
                                 "SELECT stamp_clock FROM accounts WHERE id = $1 FOR UPDATE"};
constexpr Statement kStampClock{"stamp_clock", "SELECT stamp_clock FROM accounts WHERE id = $1"};
constexpr Statement kSetStampClock{"set_stamp_clock",
                                   "UPDATE accounts SET stamp_clock = $1 WHERE id = $2"};

constexpr Statement kSelectInstallation{
    "select_installation",
    "SELECT account_id, id, device_public_key, enrolled_at, revoked_at FROM installations "
    "WHERE account_id = $1 AND id = $2"};
constexpr Statement kListInstallations{
    "list_installations",
    "SELECT account_id, id, device_public_key, enrolled_at, revoked_at FROM installations "
    "WHERE account_id = $1 ORDER BY enrolled_at, id"};
constexpr Statement kInsertInstallation{
    "insert_installation",
    "INSERT INTO installations (account_id, id, device_public_key, enrolled_at) "
    "VALUES ($1, $2, $3, $4)"};
constexpr Statement kRevokeInstallation{
    "revoke_installation",
    "UPDATE installations SET revoked_at = COALESCE(revoked_at, $1) "
    "WHERE account_id = $2 AND id = $3"};

constexpr Statement kPutBlob{
    "put_blob",
    "INSERT INTO blobs (account_id, upload_uuid, data, stored_at) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (account_id, upload_uuid) "
    "DO UPDATE SET data = excluded.data, stored_at = excluded.stored_at"};
constexpr Statement kGetBlob{"get_blob",
                             "SELECT data FROM blobs WHERE account_id = $1 AND upload_uuid = $2"};
constexpr Statement kHasBlobs{"has_blobs",
                              "SELECT EXISTS (SELECT 1 FROM blobs WHERE account_id = $1)"};

constexpr Statement kSelectRow{
    "select_row",
    "SELECT kind, id, time, stamp, origin, document FROM sync_rows "
    "WHERE account_id = $1 AND kind = $2 AND id = $3"};
constexpr Statement kPutRow{
    "put_row",
    "INSERT INTO sync_rows (account_id, kind, id, time, stamp, origin, document) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (account_id, kind, id) DO UPDATE "
    "SET time = excluded.time, stamp = excluded.stamp, origin = excluded.origin, "
    "document = excluded.document"};
constexpr Statement kRowsAfter{
    "rows_after",
    "SELECT kind, id, time, stamp, origin, document FROM sync_rows "
    "WHERE account_id = $1 AND kind = $2 AND stamp > $3 AND ($4 = '' OR origin <> $4) "
    "ORDER BY stamp LIMIT $5"};

// The rows of a kind a batch pushed, read in one statement and written in one: the ids and
// the columns travel as arrays.
constexpr Statement kFindRows{
    "find_rows",
    "SELECT kind, id, time, stamp, origin, document FROM sync_rows "
    "WHERE account_id = $1 AND kind = $2 AND id = ANY($3::text[])"};
constexpr Statement kPutRows{
    "put_rows",
    "INSERT INTO sync_rows (account_id, kind, id, time, stamp, origin, document) "
    "SELECT $1, r.kind, r.id, r.time, r.stamp, r.origin, r.document FROM "
    "unnest($2::text[], $3::text[], $4::text[], $5::bigint[], $6::text[], $7::text[]) "
    "AS r(kind, id, time, stamp, origin, document) "
    "ON CONFLICT (account_id, kind, id) DO UPDATE "
    "SET time = excluded.time, stamp = excluded.stamp, origin = excluded.origin, "
    "document = excluded.document"};

// A PostgreSQL array literal of texts: every element quoted, its quotes and backslashes
// escaped, so no text can end an element or the array.
template <class Range, class Get>
std::string ArrayLiteral(const Range& items, Get get) {
  std::string out = "{";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    out += '"';
    for (char c : std::string_view(get(item))) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

#define NV_RELEASE_COLUMNS \
  "sha256, version, platform, arch, size, signature, notes, release_date, mandatory, published_at"
constexpr Statement kPutRelease{"put_release",
                                "INSERT INTO releases (" NV_RELEASE_COLUMNS
                                ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)"};
constexpr Statement kListReleases{
    "list_releases",
    "SELECT " NV_RELEASE_COLUMNS " FROM releases WHERE platform = $1 AND arch = $2"};
constexpr Statement kFindRelease{"find_release",
                                 "SELECT " NV_RELEASE_COLUMNS " FROM releases WHERE sha256 = $1"};
#undef NV_RELEASE_COLUMNS

Release ReleaseAt(const Rows& r, int i) {
  return {r.Text(i, 1), r.Text(i, 2), r.Text(i, 3), r.Text(i, 0), r.Int(i, 4),
          r.Text(i, 5), r.Text(i, 6), r.Text(i, 7), r.Bool(i, 8), r.Text(i, 9)};
}

Error NoAccount(std::string_view account_id) {
  return MakeError(fmt::format(fmt::runtime(kNoSuchAccount), account_id), ErrorKind::kNoRows);
}

Status ExpectOneRow(const Result<Rows>& done, Error missing) {
  if (!done) return Fail(done.error());
  if (done->affected() == 0) return Fail(std::move(missing));
  return Ok();
}

Installation InstallationAt(const Rows& r, int i) {
  return {r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3), r.OptionalText(i, 4)};
}

StoredRow StoredRowAt(const Rows& r, int i) {
  return {r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Int(i, 3), r.Text(i, 4), r.Text(i, 5)};
}

Result<std::optional<Installation>> FindInstallationOn(Conn& conn, std::string_view account_id,
                                                       std::string_view installation_id) {
  NV_ASSIGN_OR_RETURN(Rows rows, conn.Query(kSelectInstallation, account_id, installation_id));
  if (rows.size() == 0) return std::optional<Installation>();
  return std::optional<Installation>(InstallationAt(rows, 0));
}

class PostgresAccountTx final : public AccountTx {
 public:
  PostgresAccountTx(Conn& conn, std::string account_id)
      : conn_(conn), account_id_(std::move(account_id)) {}

  const std::string& account_id() const override { return account_id_; }

  Result<std::optional<Installation>> FindInstallation(std::string_view installation_id) override {
    return FindInstallationOn(conn_, account_id_, installation_id);
  }

  Status EnrolInstallation(std::string_view installation_id, std::string_view device_public_key,
                           std::string_view at) override {
    NV_ASSIGN_OR_RETURN(Rows done, conn_.Query(kInsertInstallation, account_id_, installation_id,
                                               device_public_key, at));
    (void)done;
    return Ok();
  }

  Result<std::optional<StoredRow>> FindRow(std::string_view kind, std::string_view id) override {
    NV_ASSIGN_OR_RETURN(Rows rows, conn_.Query(kSelectRow, account_id_, kind, id));
    if (rows.size() == 0) return std::optional<StoredRow>();
    return std::optional<StoredRow>(StoredRowAt(rows, 0));
  }

  Status PutRow(const StoredRow& r) override {
    NV_ASSIGN_OR_RETURN(Rows done, conn_.Query(kPutRow, account_id_, r.kind, r.id, r.time,
                                               r.stamp, r.origin, r.document));
    (void)done;
    return Ok();
  }

  Result<std::vector<StoredRow>> RowsAfter(std::string_view kind, std::int64_t since, int limit,
                                           std::string_view skip_origin) override {
    NV_ASSIGN_OR_RETURN(Rows rows,
                        conn_.Query(kRowsAfter, account_id_, kind, since, skip_origin, limit));
    std::vector<StoredRow> out;
    out.reserve(static_cast<std::size_t>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) out.push_back(StoredRowAt(rows, i));
    return out;
  }

  Result<std::vector<StoredRow>> FindRows(std::string_view kind,
                                          std::span<const std::string> ids) override {
    std::vector<StoredRow> out;
    if (ids.empty()) return out;
    std::string list = ArrayLiteral(ids, [](const std::string& id) -> std::string_view {
      return id;
    });
    NV_ASSIGN_OR_RETURN(Rows rows, conn_.Query(kFindRows, account_id_, kind, list));
    out.reserve(static_cast<std::size_t>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) out.push_back(StoredRowAt(rows, i));
    return out;
  }

  Status PutRows(std::span<const StoredRow> rows) override {
    if (rows.empty()) return Ok();
    auto column = [&](auto get) { return ArrayLiteral(rows, get); };
    std::string kinds = column([](const StoredRow& r) -> std::string_view { return r.kind; });
    std::string ids = column([](const StoredRow& r) -> std::string_view { return r.id; });
    std::string times = column([](const StoredRow& r) -> std::string_view { return r.time; });
    std::vector<std::string> stamp_texts;
    stamp_texts.reserve(rows.size());
    for (const auto& r : rows) stamp_texts.push_back(std::to_string(r.stamp));
    std::string stamps = ArrayLiteral(stamp_texts, [](const std::string& t) -> std::string_view {
      return t;
    });
    std::string origins = column([](const StoredRow& r) -> std::string_view { return r.origin; });
    std::string documents =
        column([](const StoredRow& r) -> std::string_view { return r.document; });
    NV_ASSIGN_OR_RETURN(Rows done, conn_.Query(kPutRows, account_id_, kinds, ids, times, stamps,
                                               origins, documents));
    (void)done;
    return Ok();
  }

  Result<std::int64_t> StampClock() override {
    NV_ASSIGN_OR_RETURN(Rows rows, conn_.Query(kStampClock, account_id_));
    if (rows.size() == 0) return Fail(NoAccount(account_id_));
    return rows.Int(0, 0);
  }

  Status SetStampClock(std::int64_t stamp) override {
    return ExpectOneRow(conn_.Query(kSetStampClock, stamp, account_id_), NoAccount(account_id_));
  }

 private:
  Conn& conn_;
  std::string account_id_;
};

// The schema's files, numbered; each runs once in its own transaction and is recorded in
// `store_migrations`. The advisory lock keeps two services starting together from running
// one file twice.
constexpr std::string_view kMigrationLock = "SELECT pg_advisory_xact_lock(7234298162531)";
constexpr std::string_view kMigrationsTable =
    "CREATE TABLE IF NOT EXISTS store_migrations (number integer PRIMARY KEY, name text NOT "
    "NULL, applied_at timestamptz NOT NULL DEFAULT now())";
constexpr Statement kAppliedMigrations{"applied_migrations",
                                       "SELECT number FROM store_migrations ORDER BY number"};
constexpr Statement kRecordMigration{"record_migration",
                                     "INSERT INTO store_migrations (number, name) VALUES ($1, $2)"};
constexpr Statement kMigrationsTableExists{
    "migrations_table_exists", "SELECT to_regclass('store_migrations') IS NOT NULL"};

Result<std::vector<std::int64_t>> AppliedMigrations(Conn& conn) {
  std::vector<std::int64_t> numbers;
  NV_ASSIGN_OR_RETURN(Rows exists, conn.Query(kMigrationsTableExists));
  if (!exists.Bool(0, 0)) return numbers;
  NV_ASSIGN_OR_RETURN(Rows rows, conn.Query(kAppliedMigrations));
  for (int i = 0; i < rows.size(); ++i) numbers.push_back(rows.Int(i, 0));
  return numbers;
}

Status Migrate(pg::Pool& pool) {
  std::map<std::int64_t, std::pair<std::string, std::string_view>> files;  // number -> name, sql
  for (const auto& r : postgres_schema::All()) {
    auto [number, rest] = database::sync::ExtractNumberPrefix(r.name);
    if (number < 1 || !r.name.ends_with(".sql")) continue;
    files[number] = {std::string(r.name), r.data};
  }
  const std::int64_t newest = files.empty() ? 0 : files.rbegin()->first;
  // Read first, with nothing made: a newer database is left exactly as it is.
  NV_RETURN_IF_ERROR(pool.InTransaction([&](Conn& conn) -> Status {
    NV_RETURN_IF_ERROR(conn.Script(kMigrationLock));
    NV_ASSIGN_OR_RETURN(auto applied, AppliedMigrations(conn));
    if (!applied.empty() && applied.back() > newest) {
      return Failf("store schema {} is newer than this program", applied.back());
    }
    return conn.Script(kMigrationsTable);
  }));
  for (const auto& [number, file] : files) {
    NV_RETURN_IF_ERROR(pool.InTransaction([&](Conn& conn) -> Status {
      NV_RETURN_IF_ERROR(conn.Script(kMigrationLock));
      NV_ASSIGN_OR_RETURN(auto applied, AppliedMigrations(conn));
      if (std::find(applied.begin(), applied.end(), number) != applied.end()) return Ok();
      if (auto st = conn.Script(file.second); !st) {
        return Fail(Wrap(fmt::format("failed to apply {}", file.first), st.error()));
      }
      NV_ASSIGN_OR_RETURN(Rows done, conn.Query(kRecordMigration, number, file.first));
      (void)done;
      LOG("cloud: store schema {} applied ({})", number, file.first);
      return Ok();
    }));
  }
  return Ok();
}

class PostgresStore final : public Store {
 public:
  PostgresStore(std::string uri, int connections) : pool_(std::move(uri), connections) {}

  pg::Pool& pool() { return pool_; }

  Status CreateAccount(const Account& a) override {
    return Exec(kInsertAccount, a.id, a.name, a.api_key_sha256, a.active, a.created_at);
  }

  Result<std::optional<Account>> FindAccount(std::string_view account_id) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    NV_ASSIGN_OR_RETURN(Rows rows, conn->Query(kSelectAccount, account_id));
    if (rows.size() == 0) return std::optional<Account>();
    return std::optional<Account>(
        Account{rows.Text(0, 0), rows.Text(0, 1), rows.Text(0, 2), rows.Bool(0, 3),
                rows.Text(0, 4)});
  }

  Status SetApiKeyHash(std::string_view account_id, std::string_view hash) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    return ExpectOneRow(conn->Query(kSetApiKeyHash, hash, account_id), NoAccount(account_id));
  }

  Status DisableAccount(std::string_view account_id) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    return ExpectOneRow(conn->Query(kDisableAccount, account_id), NoAccount(account_id));
  }

  Result<std::optional<Installation>> FindInstallation(std::string_view account_id,
                                                       std::string_view installation_id) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    return FindInstallationOn(*conn, account_id, installation_id);
  }

  Result<std::vector<Installation>> ListInstallations(std::string_view account_id) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    NV_ASSIGN_OR_RETURN(Rows rows, conn->Query(kListInstallations, account_id));
    std::vector<Installation> out;
    out.reserve(static_cast<std::size_t>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) out.push_back(InstallationAt(rows, i));
    return out;
  }

  Status RevokeInstallation(std::string_view account_id, std::string_view installation_id,
                            std::string_view at) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    return ExpectOneRow(
        conn->Query(kRevokeInstallation, at, account_id, installation_id),
        MakeError(fmt::format(fmt::runtime(kNoSuchInstallation), installation_id, account_id),
                  ErrorKind::kNoRows));
  }

  Status PutBlob(std::string_view account_id, std::string_view upload_uuid, std::string_view data,
                 std::string_view at) override {
    return Exec(kPutBlob, account_id, upload_uuid, Bytes{data}, at);
  }

  Result<std::optional<std::string>> GetBlob(std::string_view account_id,
                                             std::string_view upload_uuid) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    const pg::Param params[] = {account_id, upload_uuid};
    NV_ASSIGN_OR_RETURN(Rows rows, conn->Run(kGetBlob, params, /*binary_result=*/true));
    if (rows.size() == 0) return std::optional<std::string>();
    return std::optional<std::string>(rows.Text(0, 0));
  }

  Result<bool> HasBlobs(std::string_view account_id) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    NV_ASSIGN_OR_RETURN(Rows rows, conn->Query(kHasBlobs, account_id));
    return rows.Bool(0, 0);
  }

  Status PutRelease(const Release& r) override {
    return Exec(kPutRelease, r.sha256, r.version, r.platform, r.arch, r.size, r.signature,
                r.notes, r.release_date, r.mandatory, r.published_at);
  }

  Result<std::vector<Release>> ListReleases(std::string_view platform,
                                            std::string_view arch) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    NV_ASSIGN_OR_RETURN(Rows rows, conn->Query(kListReleases, platform, arch));
    std::vector<Release> out;
    out.reserve(static_cast<std::size_t>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) out.push_back(ReleaseAt(rows, i));
    return out;
  }

  Result<std::optional<Release>> FindRelease(std::string_view sha256) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    NV_ASSIGN_OR_RETURN(Rows rows, conn->Query(kFindRelease, sha256));
    if (rows.size() == 0) return std::optional<Release>();
    return std::optional<Release>(ReleaseAt(rows, 0));
  }

  Status WithAccount(std::string_view account_id,
                     const std::function<Status(AccountTx&)>& fn) override {
    return pool_.InTransaction([&](Conn& conn) -> Status {
      // The account's row stays locked until this transaction ends, and every writer of the
      // account's rows and clock takes it first: batches of one account run one after
      // another, in this service or in any other on the same database, while other
      // accounts go on in parallel. Under that lock each statement sees everything the
      // previous holder committed, so READ COMMITTED is enough.
      NV_ASSIGN_OR_RETURN(Rows locked, conn.Query(kLockAccount, account_id));
      if (locked.size() == 0) return Fail(NoAccount(account_id));
      PostgresAccountTx area(conn, std::string(account_id));
      return fn(area);
    });
  }

 private:
  template <class... Args>
  Status Exec(const Statement& statement, Args&&... args) {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    NV_ASSIGN_OR_RETURN(Rows done, conn->Query(statement, std::forward<Args>(args)...));
    (void)done;
    return Ok();
  }

  pg::Pool pool_;
};

}  // namespace

Result<std::unique_ptr<Store>> OpenPostgresStore(std::string_view uri, int connections) {
  auto store = std::make_unique<PostgresStore>(std::string(uri), std::max(connections, 1));
  if (auto st = Migrate(store->pool()); !st) {
    return Fail(Wrap("failed to prepare the store", st.error()));
  }
  return std::unique_ptr<Store>(std::move(store));
}

}  // namespace norvessa::cloud
