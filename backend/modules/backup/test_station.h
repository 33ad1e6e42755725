#pragma once
// A station of the backup tests' own, shared by the bundle and module tests.

#include <sched.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/database/open.h"
#include "core/database/pool.h"
#include "core/database/schema/schema.h"
#include "core/database/sync/runner.h"
#include "core/database/vfs/vfs.h"
#include "modules/backup/bundle.h"
#include "core/protect/protect.h"

namespace norvessa::backup {
namespace fs = std::filesystem;

inline Status RunSql(database::Pool& pool, const std::string& sql) {
  auto lease = pool.Acquire();
  if (!lease) return Fail(lease.error());
  char* err = nullptr;
  if (sqlite3_exec(lease->get(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "?";
    sqlite3_free(err);
    return Fail(MakeError(msg));
  }
  return Ok();
}

// The names of a bundle's entries in their order, or the reader's refusal in brackets.
inline std::vector<std::string> EntryNames(const fs::path& zip) {
  auto reader = archive::Reader::Open(zip, BundleLimits());
  std::vector<std::string> out;
  if (!reader) return {"<" + reader.error().message + ">"};
  for (const auto& e : reader->entries()) out.push_back(e.name);
  return out;
}

// Mounts for the faults a root test can make only with a mount: a bundle that cannot be
// deleted (a file mounted over it) and a full disk. In a mount namespace of this test
// process alone.
inline bool PrivateMounts() {
  static const bool ok = [] {
    if (::geteuid() != 0) return false;
    if (::unshare(CLONE_NEWNS) != 0) return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  return ok;
}

// A station of its own: HOME and the XDG folders in a temporary folder whose path holds
// an apostrophe, the live database opened as the program opens it (the encrypting layer
// under the station key) with the embedded schema, and the log captured so the key can be
// looked for in it.
class Station {
 public:
  Station() {
    root_ = MakePrivateTempDir("nv-bundle").value() / "o'brien's station";
    for (const char* sub : {"home", "data", "config"}) (void)EnsureDir(root_ / sub);
    Activate();
    data_dir_ = root_ / "data" / "norvessa";
    (void)EnsureDir(data_dir_);
    (void)EnsureDir(backups());
    previous_sink_ = log::SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~Station() {
    pool_.reset();
    log::SetSink(previous_sink_);
    fs::remove_all(root_.parent_path());
  }

  // Makes this station the process's own: the station key is found through the data
  // folder these name. Tests with two stations switch between them.
  void Activate() const {
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }

  Status Open(bool apply_schema = true) {
    database::PoolOptions options;
    NV_ASSIGN_OR_RETURN(options.open_string,
                        database::EncryptedFileURI(data_dir_ / "app.db",
                                                   database::kMainPoolParameters, protector_));
    NV_RETURN_IF_ERROR(database::vfs::RegisterAdiantumVfs());
    options.extra_pragmas = database::MainPoolPragmas();
    NV_ASSIGN_OR_RETURN(pool_, database::Pool::Open(std::move(options)));
    if (!apply_schema) return Ok();
    NV_RETURN_IF_ERROR(database::sync::ApplyMigrations(*pool_, database::schema::MigrationFiles()));
    return database::sync::ApplyDatabaseSchema(*pool_, database::schema::TableFiles());
  }
  void Close() { pool_.reset(); }

  std::string HexKey() {
    auto uri = database::EncryptedFileURI(data_dir_ / "x", {}, protector_).value();
    return uri.substr(uri.find("hexkey=") + 7, 64);
  }

  BundleSource Source() {
    BundleSource s;
    s.db = pool_.get();
    s.data_dir = data_dir_;
    s.app_version = "1.0.17";
    s.station_name = "reception-pc";
    s.protector = &protector_;
    return s;
  }

  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

  database::Pool& pool() { return *pool_; }
  const fs::path& data_dir() const { return data_dir_; }
  fs::path backups() const { return data_dir_ / "backups"; }
  fs::path images() const { return data_dir_ / "images"; }
  protect::FakeProtector& protector() { return protector_; }

 private:
  fs::path root_;
  fs::path data_dir_;
  protect::FakeProtector protector_;
  std::unique_ptr<database::Pool> pool_;
  log::Sink previous_sink_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace norvessa::backup
