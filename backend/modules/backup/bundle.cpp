#include "modules/backup/bundle.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <vector>

#include "core/archive/reader.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/base/time_text.h"
#include "core/database/open.h"
#include "core/database/vfs/vfs.h"
#include "core/helpers/quote.h"

namespace norvessa::backup {
namespace fs = std::filesystem;

namespace {

constexpr size_t kCopyBuffer = 1 << 20;
constexpr int64_t kProgressStep = 4LL << 20;

// The database key must never reach an error text or a log line: SQLite's messages name
// files rarely, but a message that carries the open string is cut here.
std::string Scrub(std::string message, std::string_view open_string) {
  const size_t at = open_string.find("hexkey=");
  if (at == std::string_view::npos) return message;
  const std::string_view hex = open_string.substr(at + 7, 64);
  for (size_t p; (p = message.find(hex)) != std::string::npos;) message.replace(p, hex.size(), "…");
  return message;
}

class ScopedDb {
 public:
  ScopedDb() = default;
  ~ScopedDb() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
  }
  ScopedDb(const ScopedDb&) = delete;
  ScopedDb& operator=(const ScopedDb&) = delete;
  sqlite3** out() { return &db_; }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

protect::DataProtector& ProtectorOf(protect::DataProtector* p) {
  return p != nullptr ? *p : protect::CurrentUser();
}

Result<std::string> OpenStringFor(const fs::path& path, std::optional<std::string_view> key,
                                  protect::DataProtector* protector,
                                  const std::vector<std::string>& extra) {
  NV_RETURN_IF_ERROR(database::vfs::RegisterAdiantumVfs());
  if (key) return database::EncryptedFileURIUnderKey(path, *key, extra);
  return database::EncryptedFileURI(path, extra, ProtectorOf(protector));
}

// Opens a database file read-only through the encrypting layer. `untrusted` adds the
// settings for a file that comes from outside: no schema-defined code is trusted, and
// defensive mode keeps SQL from corrupting it on purpose.
Status OpenReadOnly(const fs::path& path, std::optional<std::string_view> key,
                    protect::DataProtector* protector, bool untrusted, ScopedDb& db) {
  NV_ASSIGN_OR_RETURN(std::string uri, OpenStringFor(path, key, protector, {"mode=ro"}));
  const int rc =
      sqlite3_open_v2(uri.c_str(), db.out(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db.get() != nullptr ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc);
    return Fail(MakeError(Scrub(std::move(msg), uri), ErrorKind::kOther, rc));
  }
  if (untrusted) {
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_exec(db.get(), "PRAGMA trusted_schema=OFF", nullptr, nullptr, nullptr);
  }
  return Ok();
}

// The first row's first text column of a statement.
Result<std::string> FirstText(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    return Fail(MakeError(sqlite3_errmsg(db), ErrorKind::kOther, sqlite3_extended_errcode(db)));
  }
  const int rc = sqlite3_step(stmt);
  Result<std::string> out;
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    out = text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
  } else if (rc == SQLITE_DONE) {
    out = Fail(NoRowsError());
  } else {
    out = Fail(MakeError(sqlite3_errmsg(db), ErrorKind::kOther, sqlite3_extended_errcode(db)));
  }
  sqlite3_finalize(stmt);
  return out;
}

Result<int64_t> CountRows(sqlite3* db, std::string_view table) {
  const std::string sql = fmt::format("SELECT COUNT(*) FROM {}", table);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    return Fail(MakeError(sqlite3_errmsg(db)));
  }
  Result<int64_t> out = Fail(MakeError("no count"));
  if (sqlite3_step(stmt) == SQLITE_ROW) out = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return out;
}

uint64_t FileSizeOr0(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// The regular files below `root`, depth first, each folder's names in ascending byte
// order, following no symlink; paths relative to `root` with "/".
Status WalkImages(const fs::path& root, const fs::path& dir, std::string_view rel_prefix,
                  std::vector<std::pair<std::string, fs::path>>& out) {
  std::error_code ec;
  std::vector<fs::directory_entry> items;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    items.push_back(*it);
  }
  if (ec)
    return Fail(MakeError(fmt::format("reading {}: {}", dir.string(), ec.message()),
                          ErrorKind::kOther, ec.value()));
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  for (const auto& item : items) {
    const fs::file_status st = item.symlink_status(ec);
    if (ec)
      return Fail(MakeError(fmt::format("inspecting {}: {}", item.path().string(), ec.message())));
    const std::string rel = std::string(rel_prefix) + item.path().filename().string();
    if (fs::is_directory(st)) {
      NV_RETURN_IF_ERROR(WalkImages(root, item.path(), rel + "/", out));
    } else if (fs::is_regular_file(st)) {
      out.emplace_back(rel, item.path());
    }
  }
  return Ok();
}

Error ArchiveFailure(const archive::ArchiveError& e) {
  if (e.kind == archive::Refusal::kNoSpace) {
    return MakeError(
        fmt::format("not enough free disk space to restore this backup ({} needed, "
                    "{} free)",
                    archive::FormatSize(e.needed), archive::FormatSize(e.free)));
  }
  return e.ToError();
}

int DaysFromCivil(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return static_cast<int>(sys_days(year{y} / month{m} / day{d}).time_since_epoch().count());
}

}  // namespace

std::string EncodeManifest(const BackupManifest& manifest) {
  return jsonrec::ToJson(manifest).dump();
}

std::string FormatNanoInstant(TimePoint instant) { return FormatRfc3339Nano(instant, false); }

std::optional<TimePoint> ParseNanoInstant(std::string_view t) {
  auto digits = [&](size_t at, size_t n, int& out) {
    if (at + n > t.size()) return false;
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      out = out * 10 + (t[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, s;
  if (t.size() < 20 || !digits(0, 4, y) || t[4] != '-' || !digits(5, 2, mo) || t[7] != '-' ||
      !digits(8, 2, d) || (t[10] != 'T' && t[10] != 't') || !digits(11, 2, h) || t[13] != ':' ||
      !digits(14, 2, mi) || t[16] != ':' || !digits(17, 2, s)) {
    return std::nullopt;
  }
  size_t at = 19;
  int64_t nanos = 0;
  if (t[at] == '.') {
    ++at;
    size_t n = 0;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
      if (n < 9) nanos = nanos * 10 + (t[at] - '0');
      ++n;
      ++at;
    }
    if (n == 0 || n > 9) return std::nullopt;
    for (; n < 9; ++n) nanos *= 10;
  }
  if (at + 1 != t.size() || (t[at] != 'Z' && t[at] != 'z')) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month(mo),
                                        std::chrono::day(d)};
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  using namespace std::chrono;
  const auto since =
      days(DaysFromCivil(y, mo, d)) + hours(h) + minutes(mi) + seconds(s) + nanoseconds(nanos);
  return TimePoint(duration_cast<TimePoint::duration>(since));
}

std::string LocalStamp(TimePoint instant) {
  const std::time_t t = std::chrono::system_clock::to_time_t(instant);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string UuidPrefix(std::string_view uuid) { return std::string(uuid.substr(0, 8)); }

std::string StationHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

uint64_t backupSpaceNeeded(const BundleSource& source) {
  const fs::path live = source.data_dir / database::kDatabaseFileName;
  uint64_t images = 0;
  std::vector<std::pair<std::string, fs::path>> files;
  const fs::path images_dir = source.data_dir / "images";
  std::error_code ec;
  if (fs::is_directory(images_dir, ec) && WalkImages(images_dir, images_dir, "", files)) {
    for (const auto& [rel, path] : files) images += FileSizeOr0(path);
  }
  const uint64_t database = FileSizeOr0(live) + FileSizeOr0(live.string() + "-wal");
  return 2 * database + images + kFreeSpaceReserve;
}

Result<uint64_t> freeSpaceOn(const fs::path& dir) {
  struct statvfs vfs {};
  if (::statvfs(dir.c_str(), &vfs) != 0) {
    return Fail(ErrnoError(fmt::format("statvfs {}", dir.string()), errno));
  }
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

Status checkBackupSpace(const BundleSource& source, const fs::path& backups_dir) {
  const uint64_t needed = backupSpaceNeeded(source);
  NV_ASSIGN_OR_RETURN(uint64_t free, freeSpaceOn(backups_dir));
  if (needed > free) {
    return Failf("not enough free disk space to make a backup ({} needed, {} free)",
                 archive::FormatSize(needed), archive::FormatSize(free));
  }
  return Ok();
}

Status vacuumSnapshot(const BundleSource& source, const fs::path& target, const Progress& progress,
                      std::optional<std::string_view> key) {
  if (progress) progress(kPhaseSnapshot, 0, -1);
  auto uri = OpenStringFor(target, key, source.protector, {});
  if (!uri) return Fail(Wrap("failed to prepare an encrypted backup target", uri.error()));
  std::string quoted;
  for (char c : *uri) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  if (source.db == nullptr) return Failf("failed to back up the database: no database");
  if (source.stop.stop_requested()) return Failf("{}", kStoppedText);
  {
    auto lease = source.db->Acquire();
    if (!lease) return Fail(Wrap("failed to back up the database", lease.error()));
    const std::string sql = "VACUUM INTO '" + quoted + "'";
    char* err = nullptr;
    sqlite3* conn = lease->get();
    // Destroyed before the lease goes back: an interrupt never reaches the next user.
    std::stop_callback interrupt(source.stop, [conn] { sqlite3_interrupt(conn); });
    if (sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      if (source.stop.stop_requested()) {
        sqlite3_free(err);
        return Failf("{}", kStoppedText);
      }
      std::string msg = err != nullptr ? err : sqlite3_errmsg(lease->get());
      sqlite3_free(err);
      return Fail(Wrap("failed to back up the database",
                       MakeError(Scrub(std::move(msg), *uri), ErrorKind::kOther,
                                 sqlite3_extended_errcode(lease->get()))));
    }
  }

  if (source.stop.stop_requested()) return Failf("{}", kStoppedText);
  if (progress) progress(kPhaseChecking, 0, -1);
  ScopedDb snap;
  if (auto opened = OpenReadOnly(target, key, source.protector, false, snap); !opened) {
    LOG("backup: the database snapshot could not be opened for its check: {}",
        opened.error().message);
    return Fail(MakeError(std::string(kIntegrityFailedText)));
  }
  Result<std::string> verdict;
  {
    sqlite3* conn = snap.get();
    std::stop_callback interrupt(source.stop, [conn] { sqlite3_interrupt(conn); });
    verdict = FirstText(conn, "PRAGMA quick_check");
  }
  // An interrupted check says nothing about the database.
  if (source.stop.stop_requested()) return Failf("{}", kStoppedText);
  if (!verdict || *verdict != "ok") {
    const std::string first =
        verdict ? verdict->substr(0, verdict->find('\n')) : verdict.error().message;
    LOG("backup: the database failed its integrity check: {}", first);
    return Fail(MakeError(std::string(kIntegrityFailedText)));
  }
  return Ok();
}

Result<BackupManifest> buildManifest(const BundleSource& source, const fs::path& snapshot,
                                     std::string_view backup_uuid, std::string_view kind,
                                     TimePoint instant, std::optional<std::string_view> key) {
  NV_ASSIGN_OR_RETURN(std::string digest, fileSHA256(snapshot));
  std::error_code ec;
  const auto size = fs::file_size(snapshot, ec);
  if (ec) {
    return Fail(MakeError(fmt::format("stat {}: {}", snapshot.string(), ec.message()),
                          ErrorKind::kOther, ec.value()));
  }
  BackupManifest m;
  m.formatVersion = kManifestFormatVersion;
  m.schemaVersion = std::string(kSchemaVersionLabel);
  m.uuid = std::string(backup_uuid);
  m.kind = std::string(kind);
  m.createdAt = FormatNanoInstant(instant);
  m.appVersion = source.app_version;
  m.stationName = source.station_name;
  m.databaseSha256 = std::move(digest);
  m.databaseSizeBytes = static_cast<int64_t>(size);

  // Counts and clinic details come from the snapshot, so they describe what the bundle
  // holds rather than the live database a moment later.
  ScopedDb snap;
  if (!OpenReadOnly(snapshot, key, source.protector, false, snap)) return m;
  for (std::string_view table :
       {"patients", "appointments", "consultations", "prescriptions", "payments"}) {
    if (auto n = CountRows(snap.get(), table)) m.snapshotCounts[std::string(table)] = *n;
  }
  auto business = FirstText(snap.get(), "SELECT value FROM configurations WHERE key = 'business'");
  if (business && !business->empty()) {
    const Json j = Json::parse(*business, nullptr, /*allow_exceptions=*/false);
    if (j.is_object()) {
      if (auto it = j.find("uuid"); it != j.end() && it->is_string()) {
        m.clinicUuid = it->get<std::string>();
      }
      if (auto it = j.find("name"); it != j.end() && it->is_string()) {
        m.clinicName = it->get<std::string>();
      }
    }
  }
  return m;
}

Status addBytesToZip(archive::Writer& zip, std::string_view name, std::string_view bytes) {
  return zip.AddBytes(name, bytes);
}

Status addFileToZip(archive::Writer& zip, const fs::path& path, std::string_view name) {
  return zip.AddFile(name, path);
}

Result<int64_t> bundleBackupFiles(const fs::path& snapshot, const fs::path& images_dir,
                                  const fs::path& bundle_path,
                                  const std::optional<WrappedKeys>& wrapped_keys,
                                  const BackupManifest& manifest, const Progress& progress,
                                  std::stop_token stop) {
  const fs::path dir = bundle_path.parent_path();
  const TimePoint when = ParseNanoInstant(manifest.createdAt).value_or(SystemClock().Now());
  const fs::path tmp = dir / fmt::format(".tmp-{}-{}.zip", LocalStamp(when), manifest.uuid);

  // The images are listed first, so the progress has its total.
  std::vector<std::pair<std::string, fs::path>> images;
  std::error_code ec;
  const bool have_images = fs::is_directory(images_dir, ec);
  Status walked = have_images ? WalkImages(images_dir, images_dir, "", images) : Status{};
  int64_t total = static_cast<int64_t>(FileSizeOr0(snapshot));
  for (const auto& [rel, path] : images) total += static_cast<int64_t>(FileSizeOr0(path));
  if (progress) progress(kPhaseBundling, 0, total);

  archive::WriterOptions options;
  options.level = kBundleDeflateLevel;
  options.stop = stop;
  if (progress) {
    options.progress = [&](uint64_t done) {
      progress(kPhaseBundling, static_cast<int64_t>(done), total);
    };
    options.progress_step = kProgressStep;
  }
  auto zip = archive::Writer::Create(tmp, options);
  if (!zip) return Fail(zip.error());

  auto fail = [&](Error e) -> Result<int64_t> {
    (void)zip->Close();
    ::unlink(tmp.c_str());
    return Fail(std::move(e));
  };
  if (auto s = addBytesToZip(*zip, kManifestEntry, EncodeManifest(manifest)); !s) {
    return fail(Wrap("adding manifest.json", s.error()));
  }
  if (auto s = addFileToZip(*zip, snapshot, kDatabaseEntry); !s) {
    return fail(Wrap("adding app.db", s.error()));
  }
  if (wrapped_keys) {
    if (auto s = addBytesToZip(*zip, kRecoveryKeyEntry, wrapped_keys->database_key); !s) {
      return fail(Wrap("adding recovery.key", s.error()));
    }
    if (auto s = addBytesToZip(*zip, kImagesRecoveryKeyEntry, wrapped_keys->images_key); !s) {
      return fail(Wrap("adding images-recovery.key", s.error()));
    }
  }
  if (!walked) return fail(Wrap("adding uploads", walked.error()));
  for (const auto& [rel, path] : images) {
    if (auto s = addFileToZip(*zip, path, std::string(kUploadsPrefix) + rel); !s) {
      return fail(Wrap("adding uploads", s.error()));
    }
  }
  if (stop.stop_requested()) return fail(MakeError(std::string(kStoppedText)));
  if (auto s = zip->Close(); !s) {
    ::unlink(tmp.c_str());
    return Fail(s.error());
  }
  // Two runs in one second can share a bundle name (the UUID prefix of a version-7 UUID is
  // its time): the second must not replace the first's bundle.
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, bundle_path.c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return Fail(ErrnoError(fmt::format("rename {}", bundle_path.string()), err));
  }
  NV_RETURN_IF_ERROR(FsyncDir(dir));
  return static_cast<int64_t>(FileSizeOr0(bundle_path));
}

Result<std::string> fileSHA256(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoError(fmt::format("open {}", path.string()), errno));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buf(kCopyBuffer);
  Status status;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      status = Fail(ErrnoError(fmt::format("read {}", path.string()), errno));
      break;
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  if (!status) return Fail(status.error());
  return HexEncode(std::string_view(reinterpret_cast<const char*>(md), len));
}

Status copyFile(const fs::path& source, const fs::path& destination, const Progress& progress,
                std::stop_token stop) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(ErrnoError(fmt::format("open {}", source.string()), errno));
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } in_closer{in};
  struct stat st {};
  const int64_t total = ::fstat(in, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  const fs::path dir =
      destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
  const fs::path tmp =
      dir / fmt::format(".tmp-{}-{}", RandomHex(6), destination.filename().string());
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return Fail(ErrnoError(fmt::format("create {}", tmp.string()), errno));
  Closer out_closer{out};
  auto fail = [&](Error e) -> Status {
    ::close(out);
    out_closer.fd = -1;
    ::unlink(tmp.c_str());
    return Fail(std::move(e));
  };
  if (progress) progress(kPhaseCopying, 0, total);
  std::vector<char> buf(kCopyBuffer);
  int64_t done = 0;
  int64_t next_report = kProgressStep;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ErrnoError(fmt::format("read {}", source.string()), errno));
    if (n == 0) break;
    if (stop.stop_requested()) return fail(MakeError(std::string(kStoppedText)));
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(out, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return fail(ErrnoError(fmt::format("write {}", tmp.string()), errno));
      off += w;
    }
    done += n;
    if (progress && done >= next_report) {
      progress(kPhaseCopying, done, total);
      next_report = done + kProgressStep;
    }
  }
  if (::fsync(out) != 0) return fail(ErrnoError(fmt::format("fsync {}", tmp.string()), errno));
  out_closer.fd = -1;
  if (::close(out) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return Fail(ErrnoError(fmt::format("close {}", tmp.string()), err));
  }
  if (::rename(tmp.c_str(), destination.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return Fail(ErrnoError(fmt::format("rename {}", destination.string()), err));
  }
  // FAT and exFAT disks (a secondary folder, a USB stick) cannot sync a folder.
  if (auto synced = FsyncDir(dir); !synced && synced.error().code != EINVAL) return synced;
  return Ok();
}

std::string BundleFileName(std::string_view kind, TimePoint instant, std::string_view uuid) {
  return fmt::format("{}{}-{}.zip",
                     kind == "pre_restore" ? "norvessa-before-restore-" : "norvessa-backup-",
                     LocalStamp(instant), UuidPrefix(uuid));
}

Result<MadeBundle> makeBackupBundle(const BundleSource& source, const fs::path& bundle_path,
                                    std::string_view backup_uuid, std::string_view kind,
                                    TimePoint instant,
                                    const std::optional<WrappedKeys>& wrapped_keys,
                                    const Progress& progress, std::optional<std::string_view> key,
                                    BundleStep* failed_step) {
  BundleStep ignored = BundleStep::kSpace;
  BundleStep& step = failed_step != nullptr ? *failed_step : ignored;
  const fs::path dir = bundle_path.parent_path();
  step = BundleStep::kSpace;
  NV_RETURN_IF_ERROR(checkBackupSpace(source, dir));
  const fs::path snapshot = dir / fmt::format(".tmp-{}-{}.db", LocalStamp(instant), backup_uuid);
  const RemovedOnExit remove_snapshot{snapshot};
  step = BundleStep::kSnapshot;
  NV_RETURN_IF_ERROR(vacuumSnapshot(source, snapshot, progress, key));
  step = BundleStep::kManifest;
  NV_ASSIGN_OR_RETURN(BackupManifest manifest,
                      buildManifest(source, snapshot, backup_uuid, kind, instant, key));
  step = BundleStep::kBundle;
  if (source.stop.stop_requested()) return Failf("{}", kStoppedText);
  NV_ASSIGN_OR_RETURN(int64_t size,
                      bundleBackupFiles(snapshot, source.data_dir / "images", bundle_path,
                                        wrapped_keys, manifest, progress, source.stop));
  return MadeBundle{bundle_path, size, std::move(manifest)};
}

archive::Limits BundleLimits() {
  archive::Limits l;
  l.max_entries = kBundleMaxEntries;
  l.max_entry_size = 1ULL << 40;
  l.max_total_size = 1ULL << 40;
  l.max_ratio = kBundleMaxRatio;
  l.small_entry_allowance = kBundleRatioAllowance;
  l.free_space_reserve = kFreeSpaceReserve;
  return l;
}

Status extractBundleEntry(const fs::path& bundle, std::string_view name,
                          const fs::path& destination) {
  auto reader = archive::Reader::Open(bundle, BundleLimits());
  if (!reader) return Fail(ArchiveFailure(reader.error()));
  if (reader->Find(name) == nullptr) {
    return Fail(MakeError(fmt::format("{} not found in backup bundle", helpers::Quote(name)),
                          ErrorKind::kNotFound));
  }
  // A leftover of an earlier run is replaced; the new file is created fresh.
  if (::unlink(destination.c_str()) != 0 && errno != ENOENT) {
    return Fail(ErrnoError(fmt::format("remove {}", destination.string()), errno));
  }
  if (auto ok = reader->ExtractTo(name, destination); !ok) return Fail(ArchiveFailure(ok.error()));
  return Ok();
}

bool bundleHasEntry(const fs::path& bundle, std::string_view name) {
  auto reader = archive::Reader::Open(bundle, BundleLimits());
  return reader && reader->Find(name) != nullptr;
}

Status extractBundleUploads(const fs::path& bundle, const fs::path& destination) {
  auto reader = archive::Reader::Open(bundle, BundleLimits());
  if (!reader) return Fail(ArchiveFailure(reader.error()));
  auto tree = reader->ExtractSubtree(kUploadsPrefix, destination);
  if (!tree) return Fail(ArchiveFailure(tree.error()));
  return Ok();
}

Result<std::optional<BackupManifest>> readBundleManifest(const fs::path& bundle) {
  auto reader = archive::Reader::Open(bundle, BundleLimits());
  if (!reader) return Fail(ArchiveFailure(reader.error()));
  return readBundleManifestFrom(*reader);
}

Result<std::optional<BackupManifest>> readBundleManifestFrom(archive::Reader& reader,
                                                             bool* archive_refused) {
  if (archive_refused != nullptr) *archive_refused = false;
  const archive::Entry* entry = reader.Find(kManifestEntry);
  if (entry == nullptr) return std::optional<BackupManifest>();
  if (entry->declared_size > kManifestMaxBytes) return Failf("backup manifest is too large");
  auto bytes = reader.ReadToBuffer(kManifestEntry, kManifestMaxBytes);
  if (!bytes) {
    if (archive_refused != nullptr) *archive_refused = true;
    return Fail(ArchiveFailure(bytes.error()));
  }
  auto manifest = jsonrec::ParseJson<BackupManifest>(*bytes);
  if (!manifest) return Fail(Wrap("invalid backup manifest", manifest.error()));
  if (manifest->formatVersion != kManifestFormatVersion || manifest->uuid.empty() ||
      manifest->createdAt.empty() || manifest->databaseSha256.empty()) {
    return Failf("backup manifest is incomplete or unsupported");
  }
  return std::optional<BackupManifest>(std::move(*manifest));
}

Error BundleArchiveError(const archive::ArchiveError& e) { return ArchiveFailure(e); }

Status checkSQLiteOpens(const fs::path& path, std::optional<std::string_view> key,
                        protect::DataProtector* protector) {
  ScopedDb db;
  NV_RETURN_IF_ERROR(OpenReadOnly(path, key, protector, /*untrusted=*/true, db));
  // The schema is on page 1 and beyond: reading it proves the key, not only the header.
  NV_RETURN_IF_ERROR(FirstText(db.get(), "SELECT count(*) FROM sqlite_schema"));
  return Ok();
}

bool IsNotADatabase(const Error& e) { return (e.code & 0xff) == SQLITE_NOTADB; }

Status validateSQLiteFile(const fs::path& path, std::optional<std::string_view> key,
                          protect::DataProtector* protector) {
  ScopedDb db;
  NV_RETURN_IF_ERROR(OpenReadOnly(path, key, protector, /*untrusted=*/true, db));
  NV_ASSIGN_OR_RETURN(std::string verdict, FirstText(db.get(), "PRAGMA integrity_check"));
  if (verdict != "ok") return Failf("integrity check failed: {}", verdict);
  return Ok();
}

}  // namespace norvessa::backup
