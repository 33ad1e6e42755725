#pragma once

// The backup catalog (backup-catalog.json in the data directory) and the module's small
// state files. The catalog is never trusted unchecked: every decision first reconciles it
// with the bundles really in the backups folder, so bundles copied in or deleted by hand
// are accounted for and a damaged catalog is rebuilt from the folder.
//
// Paths are Linux paths: cleaning keeps "/", and comparisons are exact (letter case
// counts), since "A.zip" and "a.zip" are two files here and a case-blind "within" would let
// rotation reach outside the backups folder. Only the ".zip" suffix matches in any case.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "modules/backup/bundle.h"
#include "modules/backup/transferable_state.h"

namespace norvessa::backup {

inline constexpr std::string_view kCatalogFileName = "backup-catalog.json";
inline constexpr std::string_view kRestoreReceiptFileName = "last-restore.json";
inline constexpr std::int64_t kCatalogVersion = 1;

struct BackupCatalogEntry {
  std::string uuid;
  std::string kind;
  std::string origin;
  std::string filePath;
  std::int64_t sizeBytes = 0;
  std::string status;
  std::string error;
  std::string createdAt;
  std::string stationName;
  std::string databaseSha256;
  std::map<std::string, std::int64_t> snapshotCounts;
  bool managed = false;

  NV_JSON_FIELDS(BackupCatalogEntry, NV_FIELD("uuid", uuid), NV_FIELD("kind", kind),
                 NV_FIELD("origin", origin), NV_FIELD("filePath", filePath),
                 NV_FIELD("sizeBytes", sizeBytes), NV_FIELD("status", status),
                 NV_FIELD_OMITEMPTY("error", error), NV_FIELD("createdAt", createdAt),
                 NV_FIELD_OMITEMPTY("stationName", stationName),
                 NV_FIELD_OMITEMPTY("databaseSha256", databaseSha256),
                 NV_FIELD_OMITEMPTY("snapshotCounts", snapshotCounts), NV_FIELD("managed", managed))
};

struct backupCatalog {
  std::int64_t version = kCatalogVersion;
  std::string updatedAt;
  std::vector<BackupCatalogEntry> entries;

  NV_JSON_FIELDS(backupCatalog, NV_FIELD("version", version), NV_FIELD("updatedAt", updatedAt),
                 NV_FIELD("entries", entries))
};

struct RestoreReceipt {
  bool present = false;
  std::string backupUuid;
  std::string bundlePath;
  std::string bundleName;
  std::string databaseSha256;
  std::string requestedAt;
  std::string appliedAt;
  bool uploadsRestored = false;

  NV_JSON_FIELDS(RestoreReceipt, NV_FIELD("present", present),
                 NV_FIELD_OMITEMPTY("backupUuid", backupUuid),
                 NV_FIELD_OMITEMPTY("bundlePath", bundlePath),
                 NV_FIELD_OMITEMPTY("bundleName", bundleName),
                 NV_FIELD_OMITEMPTY("databaseSha256", databaseSha256),
                 NV_FIELD_OMITEMPTY("requestedAt", requestedAt),
                 NV_FIELD_OMITEMPTY("appliedAt", appliedAt),
                 NV_FIELD("uploadsRestored", uploadsRestored))
};

// ---------- files ----------

// The house's atomic write: the JSON (two-space indent, no final newline) into path +
// ".tmp" (mode 0600, truncated), fsync, rename over the path, fsync of the folder. Missing
// folders are made 0700. A rename replaces a file atomically here, so no ".old" copy is
// made; readers still repair one that another writer left.
Status writeJSONAtomic(const std::filesystem::path& path, const Json& value);

// Puts `replacement` in the place of `target`. A file is renamed over it. A folder cannot
// be renamed over a non-empty one: the two are exchanged (renameat2 RENAME_EXCHANGE) and
// the old one removed, or, where the filesystem cannot exchange, the old one is moved aside
// under target + `suffix`, the new one moved in (the old one moved back when that fails)
// and the old one removed. Every caller repairs first (recoverDisplaced).
Status atomicReplace(const std::filesystem::path& replacement, const std::filesystem::path& target,
                     std::string_view suffix, Removal removal);

// ---------- the catalog ----------

// The catalog; a missing file is the empty catalog. "unsupported backup catalog version %d".
Result<backupCatalog> readCatalog(const std::filesystem::path& data_dir);
// Sets `version` to 1 and `updatedAt` to now (nanosecond form), then writes atomically.
Status writeCatalog(const std::filesystem::path& data_dir, backupCatalog& catalog);
// The first entry of the same uuid or the same path is replaced in its place; else the
// entry is appended. The entry's path is cleaned.
void upsertCatalogEntry(backupCatalog& catalog, BackupCatalogEntry entry);

// The catalog made to agree with the backups folder and written (see the .cpp for the
// steps). A catalog that does not read is set aside under ".corrupt-" + local time (with a
// counter when that name is taken) and rebuilt from the folder.
Result<backupCatalog> reconcileCatalog(const std::filesystem::path& data_dir,
                                       const std::filesystem::path& backups_dir);

// How many bundles reconciliations of this process opened (a hook for tests and
// benchmarks: a known, unchanged bundle is never opened).
uint64_t ReconcileBundleOpens();

BackupCatalogEntry entryFromManifest(const std::filesystem::path& bundle, int64_t size,
                                     std::string_view origin, bool managed,
                                     const BackupManifest& manifest);
// A bundle without manifest: "legacy-" + 24 hex digits of SHA-256 over "%s|%d|%d" (the
// cleaned path, the size, the modification time in nanoseconds).
BackupCatalogEntry legacyEntry(const std::filesystem::path& bundle, int64_t size,
                               int64_t modified_nanos);

// Newest first by the parsed instant, stably; ties by the text, then by uuid; a time that
// does not parse sorts as the oldest.
void sortCatalogEntries(std::vector<BackupCatalogEntry>& entries);

// ---------- paths ----------

// Repeated "/" collapsed, "." removed, ".." resolved lexically, no trailing "/".
std::filesystem::path CleanPath(const std::filesystem::path& path);
// The same file: the cleaned absolute paths are equal byte for byte.
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b);
// The path is the base itself or lies under it, by cleaned absolute paths.
bool pathWithin(const std::filesystem::path& base, const std::filesystem::path& path);

// ---------- state files ----------

// Writes the reminder state atomically. Callers that change one field go through
// updateTransferableBackupState, so two writers never lose each other's change.
Status writeTransferableBackupState(const std::filesystem::path& data_dir,
                                    const TransferableBackupState& state);
// Read, change, write, under one lock of the module (the start's first-seen mark, a
// saved transferable backup, a new reminder period).
Status updateTransferableBackupState(const std::filesystem::path& data_dir,
                                     const std::function<void(TransferableBackupState&)>& change);

// The receipt of the last restore; a missing file is the empty receipt (`present` false).
Result<RestoreReceipt> readRestoreReceipt(const std::filesystem::path& data_dir);

}  // namespace norvessa::backup
