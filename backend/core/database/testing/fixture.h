#pragma once

// Test databases for every module's tests: a private temporary data folder, a pool on it
// with the main pool's pragmas (plain SQLite storage, or the encrypted storage for
// benchmarks), optionally with the embedded schema applied, and raw inserts of the records
// most tests need.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/pool.h"

namespace norvessa::database::testing {

// The pragma parameters of the main pool's open string.
std::vector<std::string> MainPoolParameters();

// "file:<escaped path>?<params joined by &>".
std::string PlainOpenString(const std::filesystem::path& path,
                            const std::vector<std::string>& params);

// Damages the first page of `table` (a table or index) of `file`, which `pool` is open on:
// the pool's connections are closed (the WAL goes into the file; none may be in use) and
// bytes of that page are overwritten. The pool's next connections read the damaged file,
// and reading the table then fails with SQLITE_CORRUPT.
Status DamagePageOf(Pool& pool, const std::filesystem::path& file, std::string_view table);

class TestDatabase {
 public:
  // A fresh folder and pool; `apply_schema` runs the migrations and the table files.
  static Result<std::unique_ptr<TestDatabase>> Create(bool apply_schema = true,
                                                      std::size_t max_connections = 8);
  // The same on the storage the program uses: the "adiantum" layer under a random key,
  // with every pragma of the main pool (the layer's own and the page cache).
  // `vfs_name` names another encrypting VFS, such as one over the disk faults of
  // fault_vfs.h (registered by the caller); null: "adiantum".
  static Result<std::unique_ptr<TestDatabase>> CreateEncrypted(bool apply_schema = true,
                                                               std::size_t max_connections = 8,
                                                               const char* vfs_name = nullptr);
  ~TestDatabase();

  Pool& pool() { return *pool_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path db_path() const { return dir_ / "app.db"; }

  // Runs SQL text directly (test set-up).
  Status Exec(std::string_view sql);

  // The open string and pragmas of the pool (a test's own connections to the same file).
  const PoolOptions& options() const { return options_; }

  // DamagePageOf on this database's own file.
  Status DamagePageOf(std::string_view table);

  // Raw inserts; each returns the new row's uuid.
  Result<std::string> InsertEmployee(std::string_view username = "admin",
                                     std::string_view role = "admin");
  Result<std::string> InsertPractitioner(std::string_view full_name = "Dr Test",
                                         std::optional<std::string> employee_uuid = {});
  Result<std::string> InsertPatient(std::string_view first_name = "Amina",
                                    std::optional<std::string> last_name = "Test");
  Result<std::string> InsertAppointment(std::string_view patient_uuid,
                                        std::string_view practitioner_uuid,
                                        std::optional<std::string> scheduled_at = {});

 private:
  TestDatabase() = default;
  static Result<std::unique_ptr<TestDatabase>> Make(bool encrypted, bool apply_schema,
                                                    std::size_t max_connections,
                                                    const char* vfs_name = nullptr);
  std::filesystem::path dir_;
  PoolOptions options_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace norvessa::database::testing
