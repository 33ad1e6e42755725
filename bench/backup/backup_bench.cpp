// One backup of a busy clinic, step by step, on the storage the program uses: the
// snapshot beside plain SQLite's VACUUM INTO of the same data, its quick_check, the
// manifest and archive, then a whole bundle as a user waits for it, with the memory that
// the bundle step adds. The clinic's size is a parameter (patients, default 10,000).

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "bench/common/busy_clinic.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/database/open.h"
#include "core/database/schema/schema.h"
#include "core/database/sync/runner.h"
#include "core/database/vfs/vfs.h"
#include "modules/backup/bundle.h"
#include "modules/backup/catalog.h"
#include "modules/backup/module.h"
#include "modules/backup/restore_apply.h"
#include "modules/backup/secondary.h"
#include "modules/imagestore/imagestore.h"
#include "core/jwt/jwt.h"
#include "core/protect/protect.h"
#include "core/security/security.h"
#include "platform/dialogs/fake_dialogs.h"

namespace {
namespace fs = std::filesystem;
using namespace norvessa;
using Steady = std::chrono::steady_clock;

double Seconds(Steady::time_point from) {
  return std::chrono::duration<double>(Steady::now() - from).count();
}

long PeakRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

double MB(uint64_t bytes) { return bytes / 1e6; }

void Exec(database::Pool& pool, const std::string& sql) {
  auto lease = pool.Acquire();
  bench::Must(lease);
  char* err = nullptr;
  if (sqlite3_exec(lease->get(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    fmt::print(stderr, "{}: {}\n", sql, err ? err : "?");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int patients = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int images = argc > 2 ? std::atoi(argv[2]) : 2000;
  log::SetSink([](std::string_view) {});
  const fs::path root = MakePrivateTempDir("nv-backup-bench").value();
  for (const char* sub : {"home", "data", "config"}) (void)EnsureDir(root / sub);
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  const fs::path data = root / "data" / "norvessa";
  const fs::path backups = data / "backups";
  (void)EnsureDir(backups);
  protect::FakeProtector protector;

  {
    // The catalog: 500 bundles the catalog knows (a reconciliation must open none of them),
    // then a write of their 500 entries.
    const fs::path catalog_dir = root / "catalog";
    const fs::path folder = catalog_dir / "backups";
    (void)EnsureDir(folder);
    for (int i = 0; i < 500; ++i) {
      auto w = archive::Writer::Create(folder / fmt::format("norvessa-backup-{:03}.zip", i));
      bench::Must(w);
      backup::BackupManifest m;
      m.uuid = fmt::format("u-{}", i);
      m.kind = "scheduled";
      m.createdAt = backup::FormatNanoInstant(SystemClock().Now());
      m.databaseSha256 = std::string(64, 'a');
      bench::Must(w->AddBytes("manifest.json", backup::EncodeManifest(m)));
      bench::Must(w->AddBytes("app.db", "db"));
      bench::Must(w->Close());
    }
    bench::Must(backup::reconcileCatalog(catalog_dir, folder));
    const uint64_t opens = backup::ReconcileBundleOpens();
    auto start = Steady::now();
    auto known = backup::reconcileCatalog(catalog_dir, folder);
    bench::Must(known);
    fmt::print("reconciliation, 500 known bundles: {:.1f} ms, {} opened (target under 20 ms)\n",
               Seconds(start) * 1000, backup::ReconcileBundleOpens() - opens);
    start = Steady::now();
    bench::Must(backup::writeCatalog(catalog_dir, *known));
    fmt::print(
        "catalog write, 500 entries, with its two fsyncs: {:.1f} ms "
        "(target under 5 ms plus the fsyncs)\n",
        Seconds(start) * 1000);
  }

  bench::Must(database::vfs::RegisterAdiantumVfs());
  database::PoolOptions options;
  options.open_string =
      database::EncryptedFileURI(data / "app.db", database::kMainPoolParameters, protector).value();
  options.extra_pragmas = database::MainPoolPragmas();
  auto pool = database::Pool::Open(std::move(options));
  bench::Must(pool);
  bench::Must(database::sync::ApplyMigrations(**pool, database::schema::MigrationFiles()));
  bench::Must(database::sync::ApplyDatabaseSchema(**pool, database::schema::TableFiles()));
  {
    const auto start = Steady::now();
    auto tx = (*pool)->BeginImmediate();
    bench::Must(tx);
    bench::InsertBusyClinicPatients(*tx, patients);
    bench::InsertBusyClinicVisits(*tx, patients, 5);
    bench::Must(tx->Commit());
    Exec(**pool, "PRAGMA wal_checkpoint(TRUNCATE)");
    imagestore::ImageStore store(data, protector);
    for (int i = 0; i < images; ++i) {
      bench::Must(
          store.EncryptAndWriteLocalImage(fmt::format("{:04}.jpg", i), RandomBytes(50 * 1000)));
    }
    fmt::print("fixture: {} patients, {} visits, {} images, built in {:.1f} s\n", patients,
               patients * 5, images, Seconds(start));
  }
  fmt::print("database: {:.1f} MB\n", MB(fs::file_size(data / "app.db")));
  // Peak memory once the fixture is built: every step below adds to it only what it needs.
  const long rss_before = PeakRssKb();

  backup::BundleSource source;
  source.db = pool->get();
  source.data_dir = data;
  source.app_version = "1.0.17";
  source.station_name = backup::StationHostName();
  source.protector = &protector;

  // Plain SQLite: a plain copy of the same data, then its VACUUM INTO, timed.
  const fs::path plain = root / "plain.db";
  // The live connection's VFS is the encrypting one; the plain copy names SQLite's own.
  Exec(**pool, fmt::format("VACUUM INTO 'file:{}?vfs=unix'", plain.string()));
  double plain_s = 0;
  {
    sqlite3* db = nullptr;
    sqlite3_open(plain.c_str(), &db);
    const fs::path out = root / "plain-snapshot.db";
    const auto start = Steady::now();
    sqlite3_exec(db, fmt::format("VACUUM INTO '{}'", out.string()).c_str(), nullptr, nullptr,
                 nullptr);
    plain_s = Seconds(start);
    sqlite3_close(db);
    fs::remove(out);
    fs::remove(plain);
  }

  const fs::path snapshot = backups / ".tmp-bench.db";
  double vacuum_s = 0, check_s = 0;
  {
    auto start = Steady::now();
    auto last = start;
    bench::Must(
        backup::vacuumSnapshot(source, snapshot, [&](std::string_view phase, int64_t, int64_t) {
          if (phase == backup::kPhaseChecking) {
            vacuum_s = Seconds(start);
            last = Steady::now();
          }
        }));
    check_s = Seconds(last);
  }
  fmt::print("snapshot: {:.2f} s (plain SQLite VACUUM INTO {:.2f} s, ratio {:.2f}, target 1.5)\n",
             vacuum_s, plain_s, vacuum_s / plain_s);
  fmt::print("quick_check of the snapshot: {:.2f} s\n", check_s);

  {
    const auto start = Steady::now();
    auto manifest =
        backup::buildManifest(source, snapshot, NewUuidV7(), "manual", SystemClock().Now());
    bench::Must(manifest);
    const fs::path bundle = backups / "bench.zip";
    auto size =
        backup::bundleBackupFiles(snapshot, data / "images", bundle, std::nullopt, *manifest);
    bench::Must(size);
    const double s = Seconds(start);
    fmt::print("manifest and archive: {:.1f} MB in {:.2f} s, {:.0f} MB/s (target 400)\n", MB(*size),
               s, MB(*size) / s);
    fs::remove(bundle);
    fs::remove(snapshot);
  }

  fs::path made_bundle;
  double bundle_s = 0;
  {
    const auto start = Steady::now();
    const std::string uuid = NewUuidV7();
    const TimePoint now = SystemClock().Now();
    auto made = backup::makeBackupBundle(
        source, backups / backup::BundleFileName("manual", now, uuid), uuid, "manual", now);
    bench::Must(made);
    bundle_s = Seconds(start);
    made_bundle = made->path;
    fmt::print("whole bundle: {:.1f} MB in {:.2f} s (target under 10 s)\n", MB(made->size),
               bundle_s);
    fmt::print("memory growth over the steps above: {:.1f} MB (target at most 32)\n",
               (PeakRssKb() - rss_before) / 1000.0);
  }

  {
    // A transferable backup of the fixture as an administrator asks for it, the dialog
    // answered at once (it is the user's time, not the program's), saved on another disk.
    jwt::InitSecret();
    const std::string hash = security::HashPassword("bench-password").value();
    Exec(**pool, fmt::format("INSERT INTO employees (uuid, employee_number, role_id, username, "
                             "full_name, password_hash) SELECT 'bench-admin', 99999, r.id, "
                             "'bench-admin', 'Bench', '{}' FROM roles r WHERE r.name = 'admin'",
                             hash));
    const std::string token = jwt::GenerateToken(1, "bench-admin", "bench-admin", "admin").value();
    auto dialogs = std::make_shared<platform::FakeDialogs>();
    const fs::path usb = root / "usb-transfer";
    (void)EnsureDir(usb);
    dialogs->Script((usb / "t.zip").string());
    backup::ModuleOptions module_options;
    module_options.protector = &protector;
    module_options.credentials = []() -> Result<storage::AccountCredentials> {
      return storage::AccountCredentials{"bench-account", "bench-key", ""};
    };
    auto module = backup::NewModule(**pool, data, "1.0.17", nullptr, nullptr, module_options);
    backup::ModuleContext ctx;
    ctx.dialogs = dialogs;
    module->Startup(ctx);
    const auto start = Steady::now();
    backup::TextAnswer answer = module->GenerateTransferableBackup(token, "bench-password");
    const double s = Seconds(start);
    if (!answer.success) {
      fmt::print(stderr, "transferable: {}: {}\n", answer.message, answer.error);
      std::exit(1);
    }
    fmt::print("transferable backup, dialog answered at once: {:.1f} MB in {:.2f} s "
               "(target under 12 s on 2 cores)\n",
               MB(fs::file_size(usb / "t.zip")), s);
    fs::remove_all(usb);

    // The mirror of the whole bundle to a secondary folder on a local disk, then the
    // pruning of a secondary folder of 1,000 bundles.
    const fs::path second = root / "second-disk";
    (void)EnsureDir(second);
    if (auto set = module->PickSecondaryBackupFolder(second.string()); !set.success) {
      fmt::print(stderr, "secondary: {}: {}\n", set.message, set.error);
      std::exit(1);
    }
    auto mirror_start = Steady::now();
    module->mirrorToSecondary(made_bundle);
    const double mirror_s = Seconds(mirror_start);
    fmt::print("mirror to a local disk: {:.1f} MB in {:.2f} s, {:.0f} MB/s (target at least 200)\n",
               MB(fs::file_size(made_bundle)), mirror_s, MB(fs::file_size(made_bundle)) / mirror_s);
    // A folder of 1,000 files, as a shared disk holds, beside the 11 bundles of a mirror:
    // the pruning lists and orders them and deletes the one bundle past ten.
    for (int i = 0; i < 989; ++i) {
      bench::Must(WriteFileAtomic(second / fmt::format("photo-{:04}.jpg", i), "p", 0600));
    }
    for (int i = 0; i < 10; ++i) {
      bench::Must(WriteFileAtomic(
          second / fmt::format("norvessa-backup-2025-01-01_00-00-{:02}-{:08x}.zip", i, i), "b",
          0600));
    }
    const auto rotate_start = Steady::now();
    module->rotateSecondary(second);
    fmt::print("rotateSecondary over 1,000 files, one bundle past ten: {:.1f} ms "
               "(target under 50 ms)\n",
               Seconds(rotate_start) * 1000);
    fs::remove_all(second);
  }

  {
    // That bundle scheduled for a restore as a user picks it from another disk: its checks
    // (extraction, hash, integrity_check), the rollback backup, the import and the staged
    // copy, the request. The restart is a no-op here.
    const fs::path picked = root / "usb" / "picked.zip";
    (void)EnsureDir(picked.parent_path());
    bench::Must(backup::copyFile(made_bundle, picked));
    backup::ModuleOptions module_options;
    module_options.protector = &protector;
    auto module = backup::NewModule(
        **pool, data, "1.0.17", []() -> Result<bool> { return true; }, nullptr, module_options);
    // What the restore question waits for after the pick: the manifest and whether the
    // database opens under this station's key.
    const auto described = Steady::now();
    backup::DescribeAnswer description = module->DescribeBackupFile(picked.string());
    if (!description.success) {
      fmt::print(stderr, "describe: {}: {}\n", description.message, description.error);
      std::exit(1);
    }
    fmt::print("the file's description for the restore question: {:.2f} s\n", Seconds(described));
    const long rss = PeakRssKb();
    const auto start = Steady::now();
    backup::RestoreAnswer answer = module->PickAndRestoreBackupFile(picked.string());
    const double s = Seconds(start);
    if (!answer.success) {
      fmt::print(stderr, "restore: {}: {}\n", answer.message, answer.error);
      std::exit(1);
    }
    fmt::print(
        "restore scheduling (checks, rollback backup, import, staging): {:.2f} s, {:.2f} x the "
        "whole bundle (target at most 2.5 x, under 30 s)\n",
        s, s / bundle_s);
    fmt::print("memory growth of the restore scheduling: {:.1f} MB (target at most 32)\n",
               (PeakRssKb() - rss) / 1000.0);
  }
  pool->reset();

  {
    // The start-up apply of that restore, as the next start runs it before the window
    // shows: the staged bundle's hash, the extraction, integrity_check, the install of the
    // set and the images with one flush of their folder.
    backup::ApplyOptions apply_options;
    apply_options.protector = &protector;
    const auto start = Steady::now();
    auto applied = backup::ApplyPendingRestore(data, "1.0.17", apply_options);
    if (!applied) {
      fmt::print(stderr, "apply: {}\n", applied.error().error.message);
      std::exit(1);
    }
    fmt::print("start-up apply of the restore: {:.2f} s (target under 10 s on 2 cores)\n",
               Seconds(start));
    // Every later start, with no request: one stat.
    constexpr int kStarts = 10000;
    const auto none = Steady::now();
    for (int i = 0; i < kStarts; ++i) {
      if (!backup::ApplyPendingRestore(data, "1.0.17")) std::exit(1);
    }
    fmt::print("start-up apply without a request: {:.2f} us a start\n",
               Seconds(none) * 1e6 / kStarts);
  }
  fs::remove_all(root);
  return 0;
}
