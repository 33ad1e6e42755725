/*
 * Builds throwaway databases for tests and fills them with rows. Both public factories go through
 * Make, which creates the folder, composes the open string, opens the pool and, if asked, applies
 * the schema; later calls work through that pool. The insert helpers return the uuid they stored,
 * so records can be chained: a patient and a practitioner first, then an appointment with their
 * uuids. Damaging a page is done on the file itself and needs a pool with no open connection.
 */
#include "core/database/testing/fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "core/base/files.h"
#include "core/base/random.h"
#include "core/database/models/query.h"
#include "core/database/open.h"
#include "core/database/schema/schema.h"
#include "core/database/sync/runner.h"
#include "core/database/vfs/vfs.h"

namespace norvessa::database::testing {

// Make uses this list for both kinds of storage, so a test sees the same journal mode and foreign
// key checks on either.
std::vector<std::string> MainPoolParameters() {
  return {"_pragma=journal_mode(WAL)", "_pragma=foreign_keys(ON)", "_pragma=busy_timeout(5000)"};
}

// Only the path is escaped; parameters are joined as given, so a caller must pass them ready for a
// URI. With path "/t/app.db" and {"a=1", "b=2"} the result is "file:/t/app.db?a=1&b=2"; an empty
// list adds no "?".
std::string PlainOpenString(const std::filesystem::path& path,
                            const std::vector<std::string>& params) {
  std::string s = "file:" + EscapeOpenStringPath(path.string());
  for (std::size_t i = 0; i < params.size(); ++i) s += (i == 0 ? "?" : "&") + params[i];
  return s;
}

Result<std::unique_ptr<TestDatabase>> TestDatabase::Create(bool apply_schema,
                                                           std::size_t max_connections) {
  return Make(false, apply_schema, max_connections);
}

Result<std::unique_ptr<TestDatabase>> TestDatabase::CreateEncrypted(bool apply_schema,
                                                                    std::size_t max_connections,
                                                                    const char* vfs_name) {
  return Make(true, apply_schema, max_connections, vfs_name);
}

Result<std::unique_ptr<TestDatabase>> TestDatabase::Make(bool encrypted, bool apply_schema,
                                                         std::size_t max_connections,
                                                         const char* vfs_name) {
  // The constructor is private, which rules out std::make_unique. From here on an early error
  // return destroys db, and its destructor removes whatever was already made.
  std::unique_ptr<TestDatabase> db(new TestDatabase());
  NV_ASSIGN_OR_RETURN(db->dir_, MakePrivateTempDir("norvessa-db-test-"));
  PoolOptions options;
  if (encrypted) {
    // The layer is registered before the pool opens, because the open string selects it by name.
    NV_RETURN_IF_ERROR(vfs::RegisterAdiantumVfs());
    std::vector<std::string> params = {
        std::string("vfs=") + (vfs_name != nullptr ? vfs_name : vfs::kVfsName),
                                       "hexkey=" + RandomHex(32)};
    for (auto& p : MainPoolParameters()) params.push_back(std::move(p));
    options.open_string = PlainOpenString(db->db_path(), params);
    options.extra_pragmas = MainPoolPragmas();
  } else {
    options.open_string = PlainOpenString(db->db_path(), MainPoolParameters());
  }
  options.max_connections = max_connections;
  // Kept as a copy because the next step moves options away; tests read it to open further
  // connections, including the random key of an encrypted database.
  db->options_ = options;
  NV_ASSIGN_OR_RETURN(db->pool_, Pool::Open(std::move(options)));
  if (apply_schema) {
    // Migrations run before the table files, and a failure in either gives up the whole database.
    NV_RETURN_IF_ERROR(sync::ApplyMigrations(*db->pool_, schema::MigrationFiles()));
    NV_RETURN_IF_ERROR(sync::ApplyDatabaseSchema(*db->pool_, schema::TableFiles()));
  }
  return db;
}

// The pool goes first: members are destroyed only after this body, so without the reset the folder
// would be removed under open connections. The error code keeps remove_all from throwing; a failed
// removal is ignored.
TestDatabase::~TestDatabase() {
  pool_.reset();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

Status TestDatabase::Exec(std::string_view sql) {
  NV_ASSIGN_OR_RETURN(Lease conn, pool_->Acquire());
  return ExecScript(conn.get(), sql);
}

// Both queries come before the connections are dropped, since each of them needs a connection from
// the pool. A table name without a schema row ends here as an error from QueryOne.
Status DamagePageOf(Pool& pool, const std::filesystem::path& file, std::string_view table) {
  NV_ASSIGN_OR_RETURN(std::int64_t root,
                      models::QueryOne<std::int64_t>(
                          pool, "SELECT rootpage FROM sqlite_schema WHERE name = ?", table));
  NV_ASSIGN_OR_RETURN(std::int64_t page_size,
                      models::QueryOne<std::int64_t>(pool, "PRAGMA page_size"));
  // The last connection's close checkpoints the WAL into the file; the pool itself stays,
  // so whoever holds it (a server under test) reads the damaged file from then on.
  pool.DropIdleConnections();
  // A lease still held elsewhere would keep the file open and could leave pages in the WAL, so the
  // damage is refused.
  if (pool.OpenConnections() != 0) return Fail(MakeError("a connection is still in use"));
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoError("open test database", errno));
  // On plain storage this is the page's header (an invalid page type); on the encrypting
  // layer any changed byte turns the whole block into noise.
  std::string noise(64, static_cast<char>(0xA5));
  // SQLite numbers pages from 1, so root page 5 with 4096-byte pages starts at byte 16384.
  ssize_t n = ::pwrite(fd, noise.data(), noise.size(), (root - 1) * page_size);
  ::close(fd);
  if (n != static_cast<ssize_t>(noise.size())) return Fail(MakeError("short write"));
  return Ok();
}

// The qualifier is needed: inside the class the plain name finds this member, not the free
// function.
Status TestDatabase::DamagePageOf(std::string_view table) {
  return testing::DamagePageOf(*pool_, db_path(), table);
}

// The role must already exist in roles, since the row comes from a SELECT on it. The employee
// number is one above the highest so far, or 19954 in an empty table. The username also serves as
// the full name.
Result<std::string> TestDatabase::InsertEmployee(std::string_view username, std::string_view role) {
  std::string uuid = NewUuidV7();
  NV_RETURN_IF_ERROR(models::Exec(
      *pool_,
      "INSERT INTO employees (uuid, employee_number, role_id, username, full_name, "
      "password_hash) SELECT ?1, COALESCE((SELECT MAX(employee_number) FROM employees), "
      "19953) + 1, r.id, ?2, ?2, 'x' FROM roles r WHERE r.name = ?3",
      uuid, username, role));
  return uuid;
}

Result<std::string> TestDatabase::InsertPractitioner(std::string_view full_name,
                                                     std::optional<std::string> employee_uuid) {
  std::string uuid = NewUuidV7();
  NV_RETURN_IF_ERROR(models::Exec(
      *pool_, "INSERT INTO practitioners (uuid, full_name, employee_uuid) VALUES (?, ?, ?)", uuid,
      full_name, employee_uuid));
  return uuid;
}

Result<std::string> TestDatabase::InsertPatient(std::string_view first_name,
                                                std::optional<std::string> last_name) {
  std::string uuid = NewUuidV7();
  NV_RETURN_IF_ERROR(
      models::Exec(*pool_, "INSERT INTO patients (uuid, first_name, last_name) VALUES (?, ?, ?)",
                   uuid, first_name, last_name));
  return uuid;
}

Result<std::string> TestDatabase::InsertAppointment(std::string_view patient_uuid,
                                                    std::string_view practitioner_uuid,
                                                    std::optional<std::string> scheduled_at) {
  std::string uuid = NewUuidV7();
  NV_RETURN_IF_ERROR(models::Exec(*pool_,
                                  "INSERT INTO appointments (uuid, patient_uuid, "
                                  "practitioner_uuid, scheduled_at) VALUES (?, ?, ?, ?)",
                                  uuid, patient_uuid, practitioner_uuid, scheduled_at));
  return uuid;
}

}  // namespace norvessa::database::testing
