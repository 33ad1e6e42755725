#pragma once

// Backup bundles: the one file in which a station keeps one backup. A zip archive of the
// manifest, the database snapshot, the wrapped keys of a transferable backup and the image
// store's files, in that order, written through the archive layer's fixed layout.
//
// A bundle is only ever whole under its name: it is written under a ".tmp-" name, synced
// and renamed, so a crash or a failure never leaves a bundle name on a partial file. The
// snapshot is transaction-consistent (VACUUM INTO), checked (quick_check) before it is
// bundled, and the manifest describes the snapshot itself, not the live database.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>

#include "core/archive/archive.h"
#include "core/archive/reader.h"
#include "core/archive/writer.h"
#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/database/pool.h"
#include "core/protect/protect.h"

namespace norvessa::backup {

inline constexpr std::string_view kManifestEntry = "manifest.json";
inline constexpr std::string_view kDatabaseEntry = "app.db";
inline constexpr std::string_view kRecoveryKeyEntry = "recovery.key";
inline constexpr std::string_view kImagesRecoveryKeyEntry = "images-recovery.key";
inline constexpr std::string_view kUploadsPrefix = "uploads/";
inline constexpr std::string_view kSchemaVersionLabel = "migrations-017/tables-047";
inline constexpr std::int64_t kManifestFormatVersion = 1;

// What a bundle reader accepts. The payload is ciphertext, which does not compress, so an
// entry declared far beyond its compressed size is a bomb; the manifest is small.
inline constexpr uint64_t kBundleMaxEntries = 1'000'000;
inline constexpr uint64_t kBundleMaxRatio = 8;
inline constexpr uint64_t kBundleRatioAllowance = 1ULL << 20;
inline constexpr uint64_t kManifestMaxBytes = 1ULL << 20;
inline constexpr uint64_t kFreeSpaceReserve = 64ULL << 20;
// Bundles are written in stored deflate blocks (bench/archive: levels 1 and 6 gain nothing
// on ciphertext and cost ten times the time).
inline constexpr int kBundleDeflateLevel = 0;

inline constexpr std::string_view kIntegrityFailedText =
    "the database failed its integrity check; this backup was not kept";

struct BackupManifest {
  std::int64_t formatVersion = kManifestFormatVersion;
  std::string uuid;
  std::string kind;
  std::string createdAt;
  std::string appVersion;
  std::string schemaVersion;
  std::string clinicUuid;
  std::string clinicName;
  std::string stationName;  // the host name of the station that made it
  std::string databaseSha256;
  std::int64_t databaseSizeBytes = 0;
  std::map<std::string, std::int64_t> snapshotCounts;  // keys ascending; empty: none taken

  NV_JSON_FIELDS(BackupManifest, NV_FIELD("formatVersion", formatVersion), NV_FIELD("uuid", uuid),
                 NV_FIELD("kind", kind), NV_FIELD("createdAt", createdAt),
                 NV_FIELD_OMITEMPTY("appVersion", appVersion),
                 NV_FIELD_OMITEMPTY("schemaVersion", schemaVersion),
                 NV_FIELD_OMITEMPTY("clinicUuid", clinicUuid),
                 NV_FIELD_OMITEMPTY("clinicName", clinicName),
                 NV_FIELD_OMITEMPTY("stationName", stationName),
                 NV_FIELD("databaseSha256", databaseSha256),
                 NV_FIELD("databaseSizeBytes", databaseSizeBytes),
                 NV_FIELD_OMITEMPTY("snapshotCounts", snapshotCounts))
};

// The manifest as stored: compact JSON, keys in the record's order, no trailing newline.
std::string EncodeManifest(const BackupManifest& manifest);

// The nanosecond form of the catalog, manifests and restore records: UTC, RFC 3339, the
// fraction to at most nine digits with trailing zeros (and an empty fraction's point)
// dropped, "Z" as zone: 2025-03-04T08:05:07.123456789Z, 2025-03-04T08:05:07Z.
std::string FormatNanoInstant(TimePoint instant);
// Parses that form (and any RFC 3339 UTC instant with "Z"); nothing when it does not parse.
std::optional<TimePoint> ParseNanoInstant(std::string_view text);
// The local time stamp of bundle file names: 2025-03-04_09-05-07.
std::string LocalStamp(TimePoint instant);
// The first eight characters of a backup UUID (all of it when shorter).
std::string UuidPrefix(std::string_view uuid);

// Phases of a bundle's making, for the "backup:progress" event.
inline constexpr std::string_view kPhaseSnapshot = "snapshot";
inline constexpr std::string_view kPhaseChecking = "checking";
inline constexpr std::string_view kPhaseBundling = "bundling";
inline constexpr std::string_view kPhaseCopying = "copying";
// (phase, bytes done, bytes total; -1 while unknown). Called at each phase change and at
// most once per 4 MiB within a phase.
using Progress = std::function<void(std::string_view phase, int64_t done, int64_t total)>;

// What the snapshot and manifest read from the backup module: the live database, where the
// station's data lives, the program version and the station's name.
struct BundleSource {
  database::Pool* db = nullptr;
  std::filesystem::path data_dir;
  std::string app_version;
  std::string station_name;  // the host name; empty leaves it out of the manifest
  protect::DataProtector* protector = nullptr;  // null: the current user's
  // A stop asked for (the program quits) ends the work at once: the running statement is
  // interrupted, the archive stops at its next block, and the step fails.
  std::stop_token stop;
};

// The failure of a step that a stop ended.
inline constexpr std::string_view kStoppedText = "the backup was stopped";

// The station's host name, empty when it cannot be read.
std::string StationHostName();

// Free space before a snapshot: twice the live database with its WAL (the snapshot, then
// the bundle), the images folder and the reserve must fit on the backups folder's disk.
// "not enough free disk space to make a backup (%s needed, %s free)".
Status checkBackupSpace(const BundleSource& source, const std::filesystem::path& backups_dir);
// What that check asks for, the reserve included.
uint64_t backupSpaceNeeded(const BundleSource& source);
// Bytes an unprivileged writer may still use on the folder's filesystem.
Result<uint64_t> freeSpaceOn(const std::filesystem::path& dir);

// VACUUM INTO `target` through the encrypting layer under the station key, or under `key`
// (32 raw bytes) when one is given; then quick_check on the snapshot, opened read-only.
// Errors: "failed to prepare an encrypted backup target: %w", "failed to back up the
// database: %w", kIntegrityFailedText (the check's first line is logged).
Status vacuumSnapshot(const BundleSource& source, const std::filesystem::path& target,
                      const Progress& progress = {},
                      std::optional<std::string_view> key = std::nullopt);

// The manifest of a snapshot: its digest and size, and the counts and clinic details read
// from the snapshot itself (opened read-only under the same key as vacuumSnapshot's).
Result<BackupManifest> buildManifest(const BundleSource& source,
                                     const std::filesystem::path& snapshot,
                                     std::string_view backup_uuid, std::string_view kind,
                                     TimePoint instant,
                                     std::optional<std::string_view> key = std::nullopt);

struct WrappedKeys {
  std::string database_key;  // recovery.key
  std::string images_key;    // images-recovery.key
};

// Writes the bundle under ".tmp-" + time stamp + "-" + UUID + ".zip" beside `bundle_path`,
// syncs it, renames it to `bundle_path` (never over an existing file) and syncs the
// folder; returns its size (0 when it cannot be read). A failure removes the temporary
// file and leaves no file under the bundle name: "adding %s: %w", "adding uploads: %w".
// The whole UUID, not its prefix, keeps temporary names apart: the first eight digits of
// a version-7 UUID are its time, the same for every run of about a minute.
Result<int64_t> bundleBackupFiles(const std::filesystem::path& snapshot,
                                  const std::filesystem::path& images_dir,
                                  const std::filesystem::path& bundle_path,
                                  const std::optional<WrappedKeys>& wrapped_keys,
                                  const BackupManifest& manifest, const Progress& progress = {},
                                  std::stop_token stop = {});

Status addBytesToZip(archive::Writer& zip, std::string_view name, std::string_view bytes);
Status addFileToZip(archive::Writer& zip, const std::filesystem::path& path, std::string_view name);

// SHA-256 of the file's bytes, read as a stream, as 64 lower-case hexadecimal digits.
Result<std::string> fileSHA256(const std::filesystem::path& path);

// On success `destination` holds the whole of `source`: the copy is written beside it
// under a ".tmp-" name, synced, and renamed over it, so a crash keeps the copy that was
// there. A stop asked for ends the copy (kStoppedText) and removes the temporary file.
Status copyFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                const Progress& progress = {}, std::stop_token stop = {});

// "norvessa-before-restore-" for kind "pre_restore", else "norvessa-backup-", then the
// local time stamp, "-", the UUID prefix and ".zip".
std::string BundleFileName(std::string_view kind, TimePoint instant, std::string_view uuid);

// A working file removed on every way out of the scope that holds it; a failed removal is
// passed over (the next start clears ".tmp-" files).
struct RemovedOnExit {
  const std::filesystem::path& path;
  ~RemovedOnExit() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

// The step of makeBackupBundle that failed: callers word their answer by it.
enum class BundleStep { kSpace, kSnapshot, kManifest, kBundle };

struct MadeBundle {
  std::filesystem::path path;
  int64_t size = 0;
  BackupManifest manifest;
};

// One backup's bundle at `bundle_path`, in the callers' order: the free-space check, the
// checked snapshot under ".tmp-" + time stamp + "-" + UUID + ".db" beside the
// bundle (removed on every way out), its manifest, the bundle. Errors are those of the
// steps, unchanged; the live database is only read.
Result<MadeBundle> makeBackupBundle(const BundleSource& source,
                                    const std::filesystem::path& bundle_path,
                                    std::string_view backup_uuid, std::string_view kind,
                                    TimePoint instant,
                                    const std::optional<WrappedKeys>& wrapped_keys = std::nullopt,
                                    const Progress& progress = {},
                                    std::optional<std::string_view> key = std::nullopt,
                                    BundleStep* failed_step = nullptr);

// ---------- reading bundles ----------

// The archive layer's limits for a bundle.
archive::Limits BundleLimits();

// The first entry named exactly `name`, into a new file at `destination` (one already
// there is replaced). "%q not found in backup bundle"; the archive layer's refusals;
// "not enough free disk space to restore this backup (%s needed, %s free)".
Status extractBundleEntry(const std::filesystem::path& bundle, std::string_view name,
                          const std::filesystem::path& destination);
// Whether an entry's name equals `name` exactly; no when the bundle does not open.
bool bundleHasEntry(const std::filesystem::path& bundle, std::string_view name);
// Every "uploads/" entry into `destination` (made 0700), each at the rest of its name.
Status extractBundleUploads(const std::filesystem::path& bundle,
                            const std::filesystem::path& destination);
// The bundle's manifest; nothing for a bundle without one. "backup manifest is too
// large", "invalid backup manifest: %w", "backup manifest is incomplete or unsupported".
Result<std::optional<BackupManifest>> readBundleManifest(const std::filesystem::path& bundle);
// The same from a bundle already open. `archive_refused`, when given, tells whether a
// failure was the archive's (a damaged entry) rather than the manifest's own.
Result<std::optional<BackupManifest>> readBundleManifestFrom(archive::Reader& reader,
                                                             bool* archive_refused = nullptr);
// An archive refusal of a bundle in the house form ("not enough free disk space to
// restore this backup (%s needed, %s free)" for want of space).
Error BundleArchiveError(const archive::ArchiveError& e);

// Opens the file read-only through the encrypting layer under the station key, or `key`
// when given, as untrusted input (trusted_schema off, defensive mode), and runs
// integrity_check: "integrity check failed: %s" unless it answers "ok".
Status validateSQLiteFile(const std::filesystem::path& path,
                          std::optional<std::string_view> key = std::nullopt,
                          protect::DataProtector* protector = nullptr);
// Opens the file the same way and reads its schema, without the whole-file check: whether
// it is a database under that key at all.
Status checkSQLiteOpens(const std::filesystem::path& path,
                        std::optional<std::string_view> key = std::nullopt,
                        protect::DataProtector* protector = nullptr);
// Whether an open or check failed because the file is not a database under the key (the
// encrypting layer cannot read its header: another station's key, or not SQLite at all).
bool IsNotADatabase(const Error& e);

}  // namespace norvessa::backup
