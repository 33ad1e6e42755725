/*
 * Keeps a JSON list of backup bundles in step with the zip files in a folder, and supplies the
 * path comparison and file replacement beneath it. Reconciling starts from the stored catalog or
 * an empty one, opens only bundles without a completed entry of matching size, merges what it
 * finds and writes the list back. Catalog and transferable state are both saved through
 * writeJSONAtomic, which fills a temporary file and hands it to atomicReplace. Entries are matched
 * by uuid or by cleaned path text, so paths are cleaned before they are compared. The process
 * shares just an open counter and the mutex that serialises state updates.
 */
#include "modules/backup/catalog.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <set>
#include <unordered_map>

#include "core/archive/reader.h"
#include "core/base/files.h"
#include "core/base/random.h"

namespace norvessa::backup {
namespace fs = std::filesystem;

namespace {

// Counts attempts to open a bundle during reconciling, including those that fail; bundles accepted
// by size alone leave it unchanged.
std::atomic<uint64_t> g_reconcile_opens{0};
// Held across the whole read, change and write in updateTransferableBackupState, so that two
// threads cannot both start from the same old state and lose one change.
std::mutex g_state_mu;

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
  // 127 become where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The length test comes first because size() - 4 would wrap round on a shorter name. "A.ZIP"
// passes and "zip" does not.
bool EndsWithZip(std::string_view name) {
  return name.size() >= 4 && Lower(name.substr(name.size() - 4)) == ".zip";
}

// When the absolute path cannot be formed, ok turns false and the result is the cleaned input, so
// callers still get something to compare.
fs::path AbsoluteClean(const fs::path& p, bool& ok) {
  std::error_code ec;
  const fs::path abs = fs::absolute(p, ec);
  ok = !ec;
  return CleanPath(ec ? p : abs);
}

// A write may accept only part of the data, so the loop drops what was taken and goes on with the
// rest; a call interrupted by a signal is simply repeated.
Status WriteAllFd(int fd, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(ErrnoError(fmt::format("write {}", path.string()), errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

// Local time as YYYYMMDD-HHMMSS.
std::string CorruptStamp() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Sets an unreadable catalog aside without ever replacing an earlier copy.
void SetAside(const fs::path& catalog) {
  const std::string base = catalog.string() + ".corrupt-" + CorruptStamp();
  // Tries the plain stamped name, then the suffixes -1 to -999, which separates catalogs set aside
  // within the same second.
  for (int n = 0; n < 1000; ++n) {
    const std::string name = n == 0 ? base : fmt::format("{}-{}", base, n);
    if (::renameat2(AT_FDCWD, catalog.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      return;
    }
    // Only a taken name is worth another try. A missing catalog, as on a first run, ends here
    // quietly, and the caller carries on either way.
    if (errno != EEXIST) return;
  }
}

}  // namespace

// Works on the text alone and resolves no symlinks. "/a/b/../c//" normalises to "/a/c/" and then
// loses its trailing slash to give "/a/c"; the root "/" stays because the last character is never
// removed.
fs::path CleanPath(const fs::path& path) {
  if (path.empty()) return path;
  fs::path out = path.lexically_normal();
  std::string s = out.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool samePath(const fs::path& a, const fs::path& b) {
  bool ok_a = false, ok_b = false;
  const fs::path ca = AbsoluteClean(a, ok_a);
  const fs::path cb = AbsoluteClean(b, ok_b);
  return ca.native() == cb.native();
}

// A path counts as within itself, since the relative form is then ".". For base "/d/b", "/d/b/x"
// gives "x" and passes, while "/d/b2" gives "../b2" and fails, which a plain prefix test would get
// wrong. Symlinks are not resolved.
bool pathWithin(const fs::path& base, const fs::path& path) {
  bool ok_base = false, ok_path = false;
  const fs::path b = AbsoluteClean(base, ok_base);
  const fs::path p = AbsoluteClean(path, ok_path);
  if (!ok_base || !ok_path) return false;
  const fs::path rel = p.lexically_relative(b);
  if (rel.empty()) return false;
  const std::string r = rel.string();
  // Comparing with ".." exactly or with "../" keeps a child whose name merely begins with two
  // dots, such as "..old", inside the base.
  return !(r == ".." || r.starts_with("../"));
}

Status writeJSONAtomic(const fs::path& path, const Json& value) {
  NV_RETURN_IF_ERROR(EnsureDir(path.parent_path(), 0700));
  const std::string text = value.dump(2);
  // The temporary file sits beside the target so that the final rename stays within one directory.
  // Its name is fixed, so writers of the same path must not overlap.
  const fs::path tmp = path.string() + ".tmp";
  // O_NOFOLLOW refuses a symlink standing at the temporary name, and O_TRUNC clears what an
  // interrupted earlier run may have left.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(ErrnoError(fmt::format("create {}", tmp.string()), errno));
  Status status = WriteAllFd(fd, text, tmp);
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // pointing at an incomplete file.
  if (status && ::fsync(fd) != 0) {
    status = Fail(ErrnoError(fmt::format("fsync {}", tmp.string()), errno));
  }
  // The descriptor is closed on every path, but a close error is reported only when nothing failed
  // earlier, so the first cause survives.
  if (::close(fd) != 0 && status) {
    status = Fail(ErrnoError(fmt::format("close {}", tmp.string()), errno));
  }
  if (!status) {
    ::unlink(tmp.c_str());
    return status;
  }
  return atomicReplace(tmp, path, kDisplacedSuffix, Removal::kFile);
}

// Puts replacement at target, consuming it on success. Files and new targets take a plain rename;
// an existing folder is exchanged, or moved aside under the suffix where exchange is unavailable.
// Both paths need to be on one filesystem, because rename cannot cross between two. The removal
// argument says whether the replacement is deleted as a single file or as a whole tree.
Status atomicReplace(const fs::path& replacement, const fs::path& target, std::string_view suffix,
                     Removal removal) {
  auto remove_new = [&] {
    std::error_code ec;
    if (removal == Removal::kTree) {
      fs::remove_all(replacement, ec);
    } else {
      fs::remove(replacement, ec);
    }
  };
  const fs::path displaced = target.string() + std::string(suffix);
  // Runs before the target is inspected, and a failure here gives up the replacement with the
  // target not yet swapped.
  if (auto repaired = recoverDisplaced(displaced, target, removal); !repaired) {
    remove_new();
    return repaired;
  }
  // A bare file name has no parent path, so the current directory is the one to sync.
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::error_code ec;
  // The link itself is examined, not what it points to, so a symlink to a folder takes the plain
  // rename branch and is itself replaced.
  const fs::file_status st = fs::symlink_status(target, ec);
  const bool target_exists = !ec && fs::exists(st);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    remove_new();
    return Fail(MakeError(fmt::format("inspecting {}: {}", target.string(), ec.message())));
  }
  if (!target_exists || !fs::is_directory(st)) {
    // A file, or nothing there yet: one rename replaces it atomically.
    if (::rename(replacement.c_str(), target.c_str()) != 0) {
      return Fail(ErrnoError(fmt::format("rename {}", target.string()), errno));
    }
    return FsyncDir(dir);
  }
  // A folder: exchanged in one step where the filesystem can, the old one then removed.
  if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    // The swap is made durable before the old folder is deleted, so a crash cannot bring back a
    // name whose contents are already gone.
    NV_RETURN_IF_ERROR(FsyncDir(dir));
    remove_new();  // now the old folder
    return Ok();
  }
  // These three errors mean that the exchange is not supported here, and the two-step swap below
  // takes over. Any other error is final.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    // Saved first because the cleanup makes system calls that can overwrite errno.
    const int err = errno;
    remove_new();
    return Fail(ErrnoError(fmt::format("rename {}", target.string()), err));
  }
  // Rename cannot put a folder over a non-empty one, so the old folder moves aside first. Until
  // the next rename succeeds, nothing stands at target.
  if (::rename(target.c_str(), displaced.c_str()) != 0) {
    const int err = errno;
    remove_new();
    return Fail(ErrnoError(fmt::format("rename {}", target.string()), err));
  }
  if (::rename(replacement.c_str(), target.c_str()) != 0) {
    // The error is kept before the old folder is moved back, since that rename may change errno.
    const int err = errno;
    ::rename(displaced.c_str(), target.c_str());
    return Fail(ErrnoError(fmt::format("rename {}", target.string()), err));
  }
  // The new folder is already in place, so failing to delete the old one does not fail the call.
  std::error_code rm;
  fs::remove_all(displaced, rm);
  return FsyncDir(dir);
}

// A version other than the current one is an error just like unreadable content, which makes
// reconcileCatalog set the file aside and rebuild from the bundles.
Result<backupCatalog> readCatalog(const fs::path& data_dir) {
  NV_ASSIGN_OR_RETURN(backupCatalog catalog,
                      readStateFile<backupCatalog>(data_dir / kCatalogFileName));
  if (catalog.version != kCatalogVersion) {
    return Failf("unsupported backup catalog version {}", catalog.version);
  }
  return catalog;
}

// Stamps version and time into the caller's own object, so what the caller holds afterwards
// matches what was written.
Status writeCatalog(const fs::path& data_dir, backupCatalog& catalog) {
  catalog.version = kCatalogVersion;
  catalog.updatedAt = FormatNanoInstant(SystemClock().Now());
  return writeJSONAtomic(data_dir / kCatalogFileName, jsonrec::ToJson(catalog));
}

void upsertCatalogEntry(backupCatalog& catalog, BackupCatalogEntry entry) {
  entry.filePath = CleanPath(entry.filePath).string();
  for (BackupCatalogEntry& e : catalog.entries) {
    // The first entry matching on either key is overwritten whole and keeps its position; later
    // matches are left alone.
    if (e.uuid == entry.uuid || samePath(e.filePath, entry.filePath)) {
      e = std::move(entry);
      return;
    }
  }
  catalog.entries.push_back(std::move(entry));
}

BackupCatalogEntry entryFromManifest(const fs::path& bundle, int64_t size, std::string_view origin,
                                     bool managed, const BackupManifest& manifest) {
  BackupCatalogEntry e;
  e.uuid = manifest.uuid;
  e.kind = manifest.kind;
  e.origin = std::string(origin);
  e.filePath = bundle.string();
  e.sizeBytes = size;
  e.status = "completed";
  e.createdAt = manifest.createdAt;
  e.stationName = manifest.stationName;
  e.databaseSha256 = manifest.databaseSha256;
  e.snapshotCounts = manifest.snapshotCounts;
  e.managed = managed;
  return e;
}

// Describes a bundle without a manifest. The uuid is derived from path, size and modification
// time, so an untouched file gets the same one on each run, while a change to any of the three
// gives another.
BackupCatalogEntry legacyEntry(const fs::path& bundle, int64_t size, int64_t modified_nanos) {
  // The path as it is: on Linux two names that differ in case are two bundles.
  const std::string text =
      fmt::format("{}|{}|{}", CleanPath(bundle).string(), size, modified_nanos);
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), md);
  BackupCatalogEntry e;
  // Twelve of the 32 digest bytes are used, which gives 24 hex digits after the prefix.
  e.uuid = "legacy-" + HexEncode(std::string_view(reinterpret_cast<const char*>(md), 12));
  e.kind = "legacy";
  e.origin = "legacy";
  e.status = "completed";
  e.filePath = bundle.string();
  e.sizeBytes = size;
  e.createdAt = FormatNanoInstant(TimePoint(
      std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(modified_nanos))));
  e.managed = false;
  return e;
}

// Orders newest first. Indexes are sorted instead of entries, so each time is parsed once and each
// entry moved once into the result.
void sortCatalogEntries(std::vector<BackupCatalogEntry>& entries) {
  std::vector<std::optional<TimePoint>> at;
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    order[i] = i;
    at.push_back(ParseNanoInstant(entries[i].createdAt));
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (at[a].has_value() != at[b].has_value()) return at[a].has_value();  // unparsable last
    // Testing at[a] alone is enough, because the line above has already returned if only one of
    // the two parsed.
    if (at[a] && *at[a] != *at[b]) return *at[a] > *at[b];
    // Reached when both times are equal or neither parses; text and then uuid settle the order, so
    // it does not depend on the input order.
    if (entries[a].createdAt != entries[b].createdAt) {
      return entries[a].createdAt > entries[b].createdAt;
    }
    return entries[a].uuid < entries[b].uuid;
  });
  std::vector<BackupCatalogEntry> sorted;
  sorted.reserve(entries.size());
  for (size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

uint64_t ReconcileBundleOpens() { return g_reconcile_opens.load(); }

// 1. Read the catalog; one that does not read is set aside and an empty one taken.
// 2. Make the backups folder (0700).
// 3. Index the entries by their cleaned path (the later of two wins).
// 4. For each regular file of the folder whose name ends in ".zip" in any case and does not
//    begin with ".tmp-", in name order: a completed entry of the same size counts it as
//    present unopened; else a zip that holds "app.db" is present and its entry is made
//    from its manifest (origin and kind kept from the old entry, or "imported" for names
//    holding "imported"), or as a legacy entry keeping the old entry's identity; a manifest
//    that fails leaves the old entry as it was.
// 5. Keep failed entries and those of present bundles; 6. sort; 7. write.
Result<backupCatalog> reconcileCatalog(const fs::path& data_dir, const fs::path& backups_dir) {
  auto read = readCatalog(data_dir);
  backupCatalog catalog;
  if (read) {
    catalog = std::move(*read);
  } else {
    SetAside(data_dir / kCatalogFileName);
  }
  NV_RETURN_IF_ERROR(EnsureDir(backups_dir, 0700));

  std::unordered_map<std::string, BackupCatalogEntry> by_path;
  for (BackupCatalogEntry& e : catalog.entries) {
    e.filePath = CleanPath(e.filePath).string();
    // The map holds copies, so the old entry looked up later stays intact while upsert overwrites
    // catalog.entries.
    by_path[e.filePath] = e;
  }

  std::error_code ec;
  std::vector<fs::path> names;
  for (fs::directory_iterator it(backups_dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename());
  }
  // A partial listing must stop here: bundles not seen would count as gone and their entries would
  // be dropped below.
  if (ec) {
    return Fail(MakeError(fmt::format("reading {}: {}", backups_dir.string(), ec.message()),
                          ErrorKind::kOther, ec.value()));
  }
  // Directory order is unspecified. Sorting makes the outcome repeatable when two bundles carry
  // the same uuid: they share one entry, and the later name ends up in it.
  std::sort(names.begin(), names.end());

  // The upsert of upsertCatalogEntry on paths cleaned once above: comparing cleaned texts
  // keeps a catalog of hundreds of bundles reconciling in milliseconds.
  auto upsert = [&catalog](BackupCatalogEntry entry) {
    entry.filePath = CleanPath(entry.filePath).string();
    for (BackupCatalogEntry& e : catalog.entries) {
      if (e.uuid == entry.uuid || e.filePath == entry.filePath) {
        e = std::move(entry);
        return;
      }
    }
    catalog.entries.push_back(std::move(entry));
  };
  std::set<std::string> present;
  for (const fs::path& name : names) {
    const std::string n = name.string();
    if (!EndsWithZip(n) || n.starts_with(".tmp-")) continue;
    const fs::path path = CleanPath(backups_dir / name);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto known = by_path.find(path.string());
    const BackupCatalogEntry* old = known == by_path.end() ? nullptr : &known->second;
    // Size is the only sign of change consulted; the modification time plays no part for a
    // completed entry.
    if (old != nullptr && old->status == "completed" && old->sizeBytes == st.st_size) {
      present.insert(path.string());  // known and unchanged: not opened
      upsert(*old);
      continue;
    }
    g_reconcile_opens.fetch_add(1);
    auto reader = archive::Reader::Open(path, BundleLimits());
    // A file that does not open as a zip, or lacks the database, is not marked present, so its
    // entry is dropped unless it is a failed one.
    if (!reader || reader->Find(kDatabaseEntry) == nullptr) continue;
    // Marked before the manifest is read, so that an existing entry outlives a manifest error.
    present.insert(path.string());
    auto manifest = readBundleManifestFrom(*reader);
    if (!manifest) continue;
    if (manifest->has_value()) {
      std::string origin, kind;
      if (old != nullptr) {
        origin = old->origin.empty() ? "local" : old->origin;
        kind = old->kind.empty() ? (*manifest)->kind : old->kind;
      } else if (Lower(n).find("imported") != std::string::npos) {
        origin = kind = "imported";
      } else {
        origin = "local";
        kind = (*manifest)->kind;
      }
      BackupCatalogEntry e = entryFromManifest(path, st.st_size, origin, true, **manifest);
      // Replaces the manifest's kind with the one chosen above, which may come from the old entry.
      e.kind = kind;
      upsert(std::move(e));
    } else {
      const int64_t mtime =
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
      BackupCatalogEntry e = legacyEntry(path, st.st_size, mtime);
      // The derived uuid would change with the file's size or time, so a known bundle keeps its
      // earlier identity and creation time.
      if (old != nullptr) {
        e.uuid = old->uuid;
        e.kind = old->kind;
        e.origin = old->origin;
        e.createdAt = old->createdAt;
      }
      upsert(std::move(e));
    }
  }

  std::vector<BackupCatalogEntry> kept;
  std::set<std::string> kept_paths;  // one completed entry per bundle, even in a hand-edited file
  for (BackupCatalogEntry& e : catalog.entries) {
    if (e.status == "failed") {
      // Failed entries stay whether or not a file exists for them.
      kept.push_back(std::move(e));
    } else if (present.contains(e.filePath) && kept_paths.insert(e.filePath).second) {
      kept.push_back(std::move(e));
    }
  }
  sortCatalogEntries(kept);
  catalog.entries = std::move(kept);
  NV_RETURN_IF_ERROR(writeCatalog(data_dir, catalog));
  return catalog;
}

Status writeTransferableBackupState(const fs::path& data_dir,
                                    const TransferableBackupState& state) {
  return writeJSONAtomic(data_dir / kTransferableBackupStateFileName, jsonrec::ToJson(state));
}

// The change callback runs under the lock and must not call this function again, since the mutex
// is not recursive. If reading fails, the callback is not run and nothing is written.
Status updateTransferableBackupState(const fs::path& data_dir,
                                     const std::function<void(TransferableBackupState&)>& change) {
  std::lock_guard lock(g_state_mu);
  NV_ASSIGN_OR_RETURN(TransferableBackupState state, readTransferableBackupState(data_dir));
  change(state);
  return writeTransferableBackupState(data_dir, state);
}

Result<RestoreReceipt> readRestoreReceipt(const fs::path& data_dir) {
  return readStateFile<RestoreReceipt>(data_dir / kRestoreReceiptFileName);
}

}  // namespace norvessa::backup
