/*
 * Applies a scheduled restore at start-up and lets the interface retry or dismiss one that went
 * wrong. ApplyPendingRestore hands over to Apply::Run, which settles any journal left by an
 * earlier start, then goes through Check, Install and Finish. The journal beside the database
 * decides the direction after a stop: "swapping" files are put back, a "swapped" set is carried
 * forward. The request file stays until the images have been tried, so a stop before that is
 * picked up by the next start. Failures are also left on disk as an incident, which the Module
 * methods at the end read.
 */
#include "modules/backup/restore_apply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/base/time_text.h"
#include "core/database/open.h"
#include "core/database/vfs/vfs.h"
#include "core/helpers/ids.h"
#include "core/security/security.h"
#include "modules/backup/bundle.h"
#include "modules/backup/catalog.h"
#include "modules/backup/module.h"
#include "modules/backup/restore.h"
#include "modules/imagestore/imagestore.h"

namespace norvessa::backup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kApplyLog = "restore: applying the pending restore: {}";

// Replaces whatever file stands at the target in one step. Both paths must be on the same
// filesystem, which holds here because a file moves only to a suffixed name in its own folder or
// back.
Status RenameOver(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return Fail(ErrnoError(fmt::format("rename {} to {}", from.string(), to.string()), errno));
  }
  return Ok();
}

// Looks at the entry itself without following it, so a link whose target is gone still counts as
// present and is moved or removed like a file.
bool PresentAt(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// For leftovers whose removal must not stop the caller: neither a missing file nor a failed
// removal is reported.
void RemoveQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

std::string SecondsNow() {
  // Rounds down to whole seconds, so 12:00:07.9 is recorded as 12:00:07.
  return FormatRfc3339Nano(std::chrono::floor<std::chrono::seconds>(SystemClock().Now()), false);
}

// One flush of every file written on the folder's filesystem, rather than one per file.
Status SyncFilesystemOf(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoError(fmt::format("open {}", dir.string()), errno));
  const int rc = ::syncfs(fd);
  // Saved before the close, which may set errno itself and hide the reason the sync failed.
  const int err = errno;
  ::close(fd);
  if (rc != 0) return Fail(ErrnoError(fmt::format("syncfs {}", dir.string()), err));
  return Ok();
}

// Compares digests without regard to case, so "AB12" matches "ab12". Two empty texts would match
// as well, so callers test for an absent digest first.
bool SameHexText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts keep a byte above 127 from reaching tolower as a negative number, which is
    // undefined.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The files one install replaces: the database with its WAL, and the key files whose
// staged replacement is part of the set. Each goes aside to itself + the swap suffix.
struct SwapSet {
  fs::path live;
  std::vector<fs::path> files;
};

// Builds the list from the journal's flags rather than from keys in memory, so a later start that
// has read only the journal gets the same files that Install moved.
SwapSet SetOf(const fs::path& live, const restoreApplyJournal& journal) {
  SwapSet set{live, {live, WithSuffix(live, "-wal")}};
  const fs::path dir = live.parent_path();
  if (journal.databaseKey) set.files.push_back(dir / database::kKeyFileName);
  if (journal.imagesKey) set.files.push_back(dir / std::string(imagestore::kKeyFileName));
  return set;
}

bool Existed(const restoreApplyJournal& journal, const fs::path& p) {
  // The bare file name is enough to identify an entry because the whole set lives in one folder.
  const std::string name = p.filename().string();
  return std::find(journal.existing.begin(), journal.existing.end(), name) !=
         journal.existing.end();
}

// An interrupted install put back: a file that existed comes back from aside over whatever
// stands at its place (or is still in place, not moved yet); one that did not is removed.
// The stale index goes.
Status PutBack(const SwapSet& set, const restoreApplyJournal& journal) {
  // Can be repeated after a stop halfway. A file already returned has nothing aside and is left
  // alone. For example, with a database but no WAL recorded as existing, the old database is
  // renamed over the restored one and any WAL found is deleted.
  for (const fs::path& p : set.files) {
    const fs::path aside = WithSuffix(p, kBeforeSwapSuffix);
    if (Existed(journal, p)) {
      if (PresentAt(aside)) NV_RETURN_IF_ERROR(RenameOver(aside, p));
    } else if (PresentAt(p)) {
      std::error_code ec;
      fs::remove(p, ec);
      if (ec) return Fail(MakeError(fmt::format("remove {}: {}", p.string(), ec.message())));
    }
  }
  RemoveQuietly(WithSuffix(set.live, "-shm"));
  // Makes the renames durable before the caller deletes the journal that describes them.
  return FsyncDir(set.live.parent_path());
}

Status WriteJournal(const fs::path& path, restoreApplyJournal& journal, std::string_view phase) {
  // Changes the caller's journal too, so the copy in memory and the one on disk carry the same
  // phase.
  journal.phase = std::string(phase);
  LOG(kApplyLog, phase);
  return writeJSONAtomic(path, jsonrec::ToJson(journal));
}

}  // namespace

// ---------- incidents and the marker ----------

void writeRestoreIncident(const fs::path& live_db, std::string_view kind,
                          const std::string& bundle_path, const std::string& cause) {
  RestoreIncident incident;
  incident.present = true;
  incident.kind = std::string(kind);
  incident.bundlePath = bundle_path;
  incident.error = cause;
  incident.occurredAt = SecondsNow();
  // Replaces any earlier incident, so one is kept at a time. A failed write is just logged,
  // because the caller already has the more important error to return.
  if (auto written = WriteFileAtomic(WithSuffix(live_db, kIncidentSuffix),
                                     jsonrec::ToJson(incident).dump(), 0600);
      !written) {
    LOG("backup: failed to record restore incident: {}", written.error().message);
  }
}

Result<RestoreIncident> readRestoreIncident(const fs::path& live_db) {
  auto text = ReadFile(WithSuffix(live_db, kIncidentSuffix));
  if (!text) {
    // No file means no incident, which is a normal answer and not an error.
    if (IsNotFound(text.error())) return RestoreIncident{};
    return Fail(text.error());
  }
  NV_ASSIGN_OR_RETURN(RestoreIncident incident, jsonrec::ParseJson<RestoreIncident>(*text));
  // A record without a kind is taken as an images failure, which makes it eligible for
  // RetryRestoreUploads.
  if (incident.kind.empty()) incident.kind = std::string(kIncidentUploads);
  return incident;
}

Status clearRestoreIncident(const fs::path& live_db) {
  std::error_code ec;
  // Removing a file that is not there sets no error, so clearing twice succeeds.
  fs::remove(WithSuffix(live_db, kIncidentSuffix), ec);
  if (ec) return Fail(MakeError(ec.message(), ErrorKind::kOther, ec.value()));
  return Ok();
}

// Answers whether reconciliation is needed and, second, whether the restore counts as coming from
// another device. Finish writes the marker, and it stays until ClearPostRestoreReconcileMarker
// removes it.
std::pair<bool, bool> NeedsPostRestoreReconcile(const fs::path& data_dir) {
  auto text = ReadFile(WithSuffix(data_dir / database::kDatabaseFileName, kMarkerSuffix));
  if (!text) return {false, false};
  auto marker = jsonrec::ParseJson<postRestoreReconcileMarker>(*text);
  // The file's presence is itself the signal, so a marker that does not parse still asks for
  // reconciliation, with the cross-device case assumed.
  if (!marker) return {true, true};
  return {true, marker->crossDeviceRecovery};
}

Status ClearPostRestoreReconcileMarker(const fs::path& data_dir) {
  std::error_code ec;
  fs::remove(WithSuffix(data_dir / database::kDatabaseFileName, kMarkerSuffix), ec);
  if (ec) return Fail(MakeError(ec.message(), ErrorKind::kOther, ec.value()));
  return Ok();
}

// ---------- the images ----------

Status restoreBundleUploadsSafely(const fs::path& bundle, const fs::path& images_dir,
                                  const std::function<Status(const fs::path&)>& before_swap) {
  // Builds the new images folder beside the current one and swaps it in as the last step, so a
  // failed extraction, addition or sync leaves the current images in place. The swap name is
  // fixed, so what an earlier swap left under it is dealt with before anything else.
  const fs::path displaced = WithSuffix(images_dir, kBeforeSwapSuffix);
  NV_RETURN_IF_ERROR(recoverDisplaced(displaced, images_dir, Removal::kTree));
  const fs::path restoring = WithSuffix(images_dir, kRestoringSuffix);
  std::error_code ec;
  // A half-filled folder from an earlier attempt would otherwise mix its files into this bundle's.
  fs::remove_all(restoring, ec);
  auto undo = [&](Error e) -> Status {
    std::error_code ignored;
    fs::remove_all(restoring, ignored);
    return Fail(std::move(e));
  };
  if (auto extracted = extractBundleUploads(bundle, restoring); !extracted) {
    return undo(extracted.error());
  }
  // A bundle without uploads still gives the folder it stands for: an empty one.
  if (auto made = EnsureDir(restoring, 0700); !made) return undo(made.error());
  // The hook runs after the extraction and before the sync, so files it adds are flushed and
  // swapped in together with the bundle's own.
  if (before_swap) {
    if (auto added = before_swap(restoring); !added) return undo(added.error());
  }
  // The extraction wrote each file without a sync: one pass over the folder's filesystem.
  if (auto synced = SyncFilesystemOf(restoring); !synced) return undo(synced.error());
  if (auto replaced = atomicReplace(restoring, images_dir, kBeforeSwapSuffix, Removal::kTree);
      !replaced) {
    return undo(replaced.error());
  }
  return Ok();
}

// ---------- the apply ----------

namespace {

// The request as read, or its legacy plain form (a bundle path).
restoreRequest DecodeRequest(const std::string& text) {
  // A JSON request is tried first. Text that does not parse as one is taken whole as a bundle
  // path.
  auto decoded = jsonrec::ParseJson<restoreRequest>(text);
  if (decoded) {
    // The field defaults to 1, so a request lacking it would pass for a current one. The raw text
    // is parsed again to see whether the key is there, and its absence gives version 0, which
    // makes Check take a rollback backup.
    const Json raw = Json::parse(text, nullptr, false);
    if (!raw.is_object() || !raw.contains("version")) decoded->version = 0;
    return *decoded;
  }
  restoreRequest legacy;
  legacy.version = 0;
  // A fresh UUID cannot match keys staged for another request, so a plain-path request is checked
  // under the station's own key.
  legacy.backupUuid = helpers::GenerateUUID();
  std::string path = text;
  while (!path.empty() && std::isspace(static_cast<unsigned char>(path.back()))) path.pop_back();
  size_t start = 0;
  while (start < path.size() && std::isspace(static_cast<unsigned char>(path[start]))) ++start;
  // Both paths name the same file, which may be the user's own. Version 0 therefore also tells
  // later steps not to delete it. Surrounding white space is dropped, so "/b/x.zip" followed by a
  // newline becomes "/b/x.zip".
  legacy.sourceBundlePath = legacy.stagedBundlePath = path.substr(start);
  legacy.requestedAt = FormatNanoInstant(SystemClock().Now());
  legacy.scope = std::string(kScopeRecovery);
  return legacy;
}

// One run of the apply. The request, the keys, the digest and the journal are filled in as the
// steps go, so the order in Run matters, and an object serves for a single run.
class Apply {
 public:
  Apply(const fs::path& data_dir, const ApplyOptions& options)
      : data_dir_(data_dir),
        live_(data_dir / database::kDatabaseFileName),
        request_path_(WithSuffix(live_, kPendingRestoreSuffix)),
        journal_path_(WithSuffix(live_, kApplyJournalSuffix)),
        keys_path_(WithSuffix(live_, kPendingKeysSuffix)),
        restoring_(WithSuffix(live_, kRestoringSuffix)),
        options_(options),
        protector_(options.protector != nullptr ? *options.protector : protect::CurrentUser()) {}

  ApplyResult Run();

 private:
  // Lets the caller of the apply force a failure at a named step: "checked", "aside" with a file
  // name, or "installed". Without a hook it does nothing.
  Status Fault(std::string_view step) { return options_.fault ? options_.fault(step) : Ok(); }
  // A stop before the database was restored: the incident says so; what was staged stays
  // unless `drop` (a request that can never apply).
  ApplyResult NotApplied(Error e, bool drop_request) {
    // The extracted database goes in either case, since a kept request extracts it again at the
    // next start. The incident names the source bundle, not the staged copy.
    RemoveQuietly(restoring_);
    if (drop_request) RemoveQuietly(request_path_);
    writeRestoreIncident(live_, kIncidentNotApplied, request_.sourceBundlePath, e.message);
    return std::unexpected(ApplyFailure{std::move(e), false});
  }
  Status Check();
  Status LegacyRollback(std::string_view key);
  Status Install();
  ApplyResult Finish();
  void SweepStaging(const std::optional<fs::path>& keep);

  fs::path data_dir_;
  // Members are initialised in the order they are declared, so this must stay above the paths
  // derived from it.
  fs::path live_;
  fs::path request_path_;
  fs::path journal_path_;
  fs::path keys_path_;
  fs::path restoring_;
  // Held by reference: the options must outlive the object, as the local copy in
  // ApplyPendingRestore does.
  const ApplyOptions& options_;
  protect::DataProtector& protector_;
  restoreRequest request_;
  // Set by Check when the staged keys carry this request's UUID. When empty, the station's own key
  // files stay in use and are not moved.
  std::optional<stagedRestoreKeys> keys_;
  // Stays empty when a start resumes at Finish, because Check did not run.
  std::string database_sha256_;
  restoreApplyJournal journal_;
};

void Apply::SweepStaging(const std::optional<fs::path>& keep) {
  std::error_code ec;
  const fs::path staging = data_dir_ / kStagingFolderName;
  // A missing staging folder sets the error code and ends the loop at once, so there is nothing to
  // prepare beforehand.
  for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    if (keep && samePath(it->path(), *keep)) continue;
    RemoveQuietly(it->path());
  }
}

ApplyResult Apply::Run() {
  // A start with nothing pending costs this one stat and returns an empty success.
  if (options_.on_fs_call) options_.on_fs_call("stat");
  struct stat st {};
  if (::stat(request_path_.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(ApplyFailure{ErrnoError("stat " + request_path_.string(), errno)});
  }
  if (auto repaired = recoverSmallFile(request_path_); !repaired) {
    return std::unexpected(ApplyFailure{repaired.error()});
  }
  auto text = ReadFile(request_path_);
  if (!text) {
    // A request that vanished between the stat and the read is treated like one that was never
    // there.
    if (IsNotFound(text.error())) return {};
    return std::unexpected(ApplyFailure{text.error()});
  }
  request_ = DecodeRequest(*text);
  // Copies staged for earlier requests would be applied by nothing.
  SweepStaging(fs::path(request_.stagedBundlePath));

  // A journal is whole or absent; one that does not read leaves no way to tell what was
  // moved, so nothing is moved and the start stops.
  if (auto journal_text = ReadFile(journal_path_); journal_text) {
    auto journal = jsonrec::ParseJson<restoreApplyJournal>(*journal_text);
    if (!journal) {
      return std::unexpected(ApplyFailure{
          Wrap(fmt::format("the restore journal {} cannot be read", journal_path_.string()),
               journal.error()),
          true});
    }
    journal_ = *journal;
    // This has to come before Check. With the key file still moved aside, loading the station's
    // key could create a new one in its place, and a rollback backup would read the wrong
    // database.
    if (journal_.phase == kJournalSwapping) {
      LOG(kApplyLog, "putting back an interrupted install");
      if (auto back = PutBack(SetOf(live_, journal_), journal_); !back) {
        return std::unexpected(ApplyFailure{Wrap("failed to put back an interrupted restore", back.error()), true});
      }
      // Removed after the files are back and not before, or a second stop would lose the record of
      // what had moved. The run then goes on to a fresh check and install.
      RemoveQuietly(journal_path_);
    } else if (journal_.phase == kJournalSwapped) {
      // The set is already in, so the checks are skipped and the remaining clean-up is done.
      return Finish();
    } else {
      // The "checked" phase is written before any file moves, so such a journal can simply be
      // dropped and the install started anew.
      RemoveQuietly(journal_path_);
    }
  } else if (!IsNotFound(journal_text.error())) {
    return std::unexpected(ApplyFailure{journal_text.error(), true});
  }

  LOG(kApplyLog, "checking the staged backup");
  // Check has recorded its own incident through NotApplied, so the error is only passed on. An
  // install failure is recorded just below and keeps the request, so the next start tries again.
  if (auto checked = Check(); !checked) return std::unexpected(ApplyFailure{checked.error()});
  if (auto installed = Install(); !installed) {
    return NotApplied(Wrap("failed to apply the restored database, nothing was changed",
                           installed.error()),
                      false);
  }
  return Finish();
}

// Verifies the staged copy afresh, since time has passed since it was scheduled, and leaves the
// database ready under the restoring name. Each stop goes through NotApplied, which writes the
// incident, and its inner error is then returned as a plain Status.
Status Apply::Check() {
  const fs::path bundle = request_.stagedBundlePath;
  // A request without a digest skips the comparison. A staged file that cannot be read counts as
  // changed.
  if (!request_.bundleSha256.empty()) {
    auto digest = fileSHA256(bundle);
    if (!digest || !SameHexText(*digest, request_.bundleSha256)) {
      auto stop = NotApplied(
          MakeError("the staged backup changed after it was selected; restore was stopped"),
          false);
      return Fail(stop.error().error);
    }
  }
  RemoveQuietly(restoring_);
  // The one stop that drops the request: a bundle that does not yield its database would fail the
  // same way at each start.
  if (auto extracted = extractBundleEntry(bundle, kDatabaseEntry, restoring_); !extracted) {
    auto stop = NotApplied(
        Wrap("the scheduled backup is no longer valid, restore was skipped", extracted.error()),
        true);
    return Fail(stop.error().error);
  }
  // The keys staged by a recovery belong to its request alone.
  if (request_.scope == kScopeRecovery) {
    auto staged = readStagedRestoreKeys(keys_path_, protector_);
    if (!staged) {
      auto stop = NotApplied(Wrap("the keys staged for this recovery cannot be read",
                                  staged.error()),
                             false);
      return Fail(stop.error().error);
    }
    // Missing keys, or keys for another backup, are not an error here. The station's key is used
    // instead, and the validation below decides whether it opens the database.
    if (*staged && (*staged)->backupUuid == request_.backupUuid) keys_ = **staged;
  }
  std::optional<std::string> key;
  if (keys_) {
    auto raw = HexDecode(keys_->databaseKey);
    if (!raw) return Fail(NotApplied(Wrap("invalid staged database key", raw.error()), false).error().error);
    key = *raw;
  } else {
    auto station = security::LoadOrCreateKey(data_dir_ / database::kKeyFileName,
                                             database::kDatabaseKeySize, protector_);
    if (!station) return Fail(NotApplied(station.error(), false).error().error);
    key = *station;
  }
  // The restored file must open under the key that will stand beside it after the install, so this
  // comes before any live file is moved.
  if (auto valid = validateSQLiteFile(restoring_, *key, &protector_); !valid) {
    return Fail(NotApplied(Wrap("staged restore failed its integrity check, nothing was changed",
                                valid.error()),
                           false)
                    .error()
                    .error);
  }
  auto digest = fileSHA256(restoring_);
  if (!digest) return Fail(NotApplied(digest.error(), false).error().error);
  if (!request_.databaseSha256.empty() && !SameHexText(*digest, request_.databaseSha256)) {
    return Fail(NotApplied(MakeError("the staged database checksum changed after validation; "
                                     "restore was stopped"),
                           false)
                    .error()
                    .error);
  }
  database_sha256_ = *digest;
  // A request of the older form had no rollback backup taken when it was made.
  if (request_.version == 0 && PresentAt(live_)) {
    // Loaded separately from the key above, which may be the bundle's: the live database is still
    // encrypted under the station's.
    auto station = security::LoadOrCreateKey(data_dir_ / database::kKeyFileName,
                                             database::kDatabaseKeySize, protector_);
    Status rollback = station ? LegacyRollback(*station) : Status(Fail(station.error()));
    if (!rollback) {
      return Fail(NotApplied(Wrap("failed to create the rollback backup before restoring, "
                                  "nothing was changed",
                                  rollback.error()),
                             false)
                      .error()
                      .error);
    }
  }
  return Ok();
}

// The live database as the backups take it, a snapshot through the encrypting layer, so
// what only its WAL holds is in the bundle too.
Status Apply::LegacyRollback(std::string_view key) {
  NV_RETURN_IF_ERROR(database::vfs::RegisterAdiantumVfs());
  database::PoolOptions pool_options;
  NV_ASSIGN_OR_RETURN(pool_options.open_string,
                      database::EncryptedFileURIUnderKey(live_, key, database::kMainPoolParameters));
  pool_options.extra_pragmas = database::MainPoolPragmas();
  // A single connection is enough for the snapshot, and no other part of the apply uses this pool.
  pool_options.max_connections = 1;
  NV_ASSIGN_OR_RETURN(auto pool, database::Pool::Open(std::move(pool_options)));
  const fs::path backups = data_dir_ / "backups";
  NV_RETURN_IF_ERROR(EnsureDir(backups, 0700));
  const std::string uuid = helpers::GenerateUUID();
  const TimePoint now = SystemClock().Now();
  BundleSource source{pool.get(), data_dir_, options_.version, StationHostName(), &protector_, {}};
  NV_ASSIGN_OR_RETURN(MadeBundle made,
                      makeBackupBundle(source, backups / BundleFileName("pre_restore", now, uuid),
                                       uuid, "pre_restore", now, std::nullopt, {}, key));
  // Closes the database before Install renames it and its WAL. The source still holds the bare
  // pointer and must not be used after this.
  pool.reset();
  // The catalog entry is part of the rollback: if it cannot be written the restore stops, even
  // though the bundle itself was made.
  NV_ASSIGN_OR_RETURN(backupCatalog catalog, reconcileCatalog(data_dir_, backups));
  upsertCatalogEntry(catalog, entryFromManifest(made.path, made.size, "local", true, made.manifest));
  return writeCatalog(data_dir_, catalog);
}

// Swaps the database and, in a recovery, the key files as one set. The order is fixed: record what
// exists, move it aside, put the new files in, then mark the set as swapped.
Status Apply::Install() {
  journal_ = restoreApplyJournal{};
  journal_.backupUuid = request_.backupUuid;
  journal_.databaseKey = keys_.has_value();
  // A recovery may carry no images key. The station's images key file then stays out of the set
  // and is not moved.
  journal_.imagesKey = keys_.has_value() && !keys_->imagesKey.empty();
  NV_RETURN_IF_ERROR(WriteJournal(journal_path_, journal_, kJournalChecked));
  NV_RETURN_IF_ERROR(Fault("checked"));
  const SwapSet set = SetOf(live_, journal_);
  // Taken before the first move, because afterwards a missing file could mean either "moved aside"
  // or "never there", and PutBack treats the two in opposite ways.
  for (const fs::path& p : set.files) {
    if (PresentAt(p)) journal_.existing.push_back(p.filename().string());
  }
  NV_RETURN_IF_ERROR(WriteJournal(journal_path_, journal_, kJournalSwapping));
  // The journal is removed only once the old files are back. If putting them back fails, it stays
  // in the "swapping" phase and the next start tries again.
  auto undo = [&](Error e) -> Status {
    if (auto back = PutBack(set, journal_); !back) {
      return Fail(MakeError(fmt::format("{} (and failed to put the original database back: {})",
                                        e.message, back.error().message)));
    }
    RemoveQuietly(journal_path_);
    return Fail(std::move(e));
  };
  // 1 and 2: the live database with its WAL, then the key files, aside together.
  for (const fs::path& p : set.files) {
    if (!Existed(journal_, p)) continue;
    if (auto moved = RenameOver(p, WithSuffix(p, kBeforeSwapSuffix)); !moved) {
      return undo(moved.error());
    }
    if (auto injected = Fault("aside " + p.filename().string()); !injected) {
      return undo(injected.error());
    }
  }
  // 3: the restored database and the staged keys in.
  if (auto moved = RenameOver(restoring_, live_); !moved) return undo(moved.error());
  if (keys_) {
    // The files written here must be the ones SetOf lists for the journal's flags, or PutBack
    // would not know to undo them.
    std::vector<std::pair<fs::path, std::string>> installs = {
        {data_dir_ / database::kKeyFileName, keys_->databaseKey}};
    if (!keys_->imagesKey.empty()) {
      installs.emplace_back(data_dir_ / std::string(imagestore::kKeyFileName), keys_->imagesKey);
    }
    for (const auto& [file, hex] : installs) {
      auto raw = HexDecode(hex);
      if (!raw) return undo(raw.error());
      // The staged keys are hex text, while the key files hold the raw bytes protected again under
      // this station's protector.
      auto blob = security::Protect(*raw, protector_);
      if (!blob) return undo(blob.error());
      if (auto written = WriteFileAtomic(file, *blob, 0600); !written) return undo(written.error());
    }
  }
  if (auto injected = Fault("installed"); !injected) return undo(injected.error());
  // 4: the old database's index would describe a WAL that is not there.
  std::error_code ec;
  // An index that does not exist is no error, so only a failed removal undoes the install.
  fs::remove(WithSuffix(live_, "-shm"), ec);
  if (ec) return undo(MakeError(fmt::format("failed to remove stale SQLite restore sidecar {}: {}",
                                            WithSuffix(live_, "-shm").string(), ec.message())));
  NV_RETURN_IF_ERROR(FsyncDir(data_dir_));
  // 5: the set is in; from here a start goes forward, never back.
  if (auto written = WriteJournal(journal_path_, journal_, kJournalSwapped); !written) {
    return undo(written.error());
  }
  return Ok();
}

// Reached straight after Install or from a "swapped" journal on a later start, so it relies on the
// request and the journal and not on what Check found. The database is in by now, and later
// failures are logged or reported without undoing it.
ApplyResult Apply::Finish() {
  // 6: what was moved aside goes, then the journal.
  for (const fs::path& p : SetOf(live_, journal_).files) {
    const fs::path aside = WithSuffix(p, kBeforeSwapSuffix);
    std::error_code ec;
    fs::remove(aside, ec);
    if (ec) LOG("backup: failed to remove completed restore swap file {}: {}", aside.string(), ec.message());
  }
  RemoveQuietly(journal_path_);
  LOG(kApplyLog, "installed");

  postRestoreReconcileMarker marker;
  // Any scope other than "local" counts as cross-device, including an empty one and that of a
  // plain-path request.
  marker.crossDeviceRecovery = request_.scope != kScopeLocal;
  marker.at = SecondsNow();
  if (auto written = writeJSONAtomic(WithSuffix(live_, kMarkerSuffix), jsonrec::ToJson(marker));
      !written) {
    LOG("backup: failed to flag post-restore reconciliation: {}", written.error().message);
  }

  RestoreReceipt receipt;
  receipt.present = true;
  receipt.backupUuid = request_.backupUuid;
  receipt.bundlePath = request_.sourceBundlePath;
  receipt.bundleName = fs::path(request_.sourceBundlePath).filename().string();
  // After a resumed start the digest was not computed in this run, so the one in the request
  // stands in.
  receipt.databaseSha256 = database_sha256_.empty() ? request_.databaseSha256 : database_sha256_;
  receipt.requestedAt = request_.requestedAt;
  const fs::path bundle = request_.stagedBundlePath;
  // Decides whether the bundle may be deleted at the end. A version 0 request, or a path outside
  // the staging folder, may point at a file the user keeps.
  const bool staged_here = request_.version >= 1 && pathWithin(data_dir_ / kStagingFolderName, bundle);

  LOG(kApplyLog, "restoring the images");
  auto images = restoreBundleUploadsSafely(bundle, data_dir_ / std::string(imagestore::kImagesFolderName));
  receipt.uploadsRestored = images.has_value();
  // RetryRestoreUploads later compares image times with this instant, so it is recorded even when
  // the images failed.
  receipt.appliedAt = FormatNanoInstant(SystemClock().Now());
  if (auto written = writeJSONAtomic(data_dir_ / kRestoreReceiptFileName, jsonrec::ToJson(receipt));
      !written) {
    LOG("backup: failed to write restore receipt: {}", written.error().message);
  }
  if (!images) {
    // The source path is recorded because the staged copy is deleted below, and a retry reads the
    // bundle from there.
    writeRestoreIncident(live_, kIncidentUploads, request_.sourceBundlePath, images.error().message);
  }
  // The request goes first, then its keys and bundle, so a stop in between cannot leave a request
  // whose parts are gone. A stop before this line leaves the staged copy in place for the next
  // start.
  RemoveQuietly(request_path_);
  RemoveQuietly(keys_path_);
  if (staged_here) RemoveQuietly(bundle);
  SweepStaging(std::nullopt);
  if (!images) {
    return std::unexpected(
        ApplyFailure{Wrap("database restored, but failed to restore uploads", images.error())});
  }
  LOG(kApplyLog, "done");
  return {};
}

}  // namespace

ApplyResult ApplyPendingRestore(const fs::path& data_dir, std::string_view version,
                                const ApplyOptions& options) {
  // Works on a copy, so the caller's options are unchanged. A version already set in them wins
  // over the argument.
  ApplyOptions with_version = options;
  if (with_version.version.empty()) with_version.version = std::string(version);
  Apply apply(data_dir, with_version);
  return apply.Run();
}

// ---------- the incident methods ----------

namespace {
using IncidentAnswer = types::APIResponse<RestoreIncident>;
constexpr std::string_view kResolvePathFailed = "Failed to resolve the database path";
constexpr std::string_view kIncidentCheckFailed = "Failed to check for a pending restore issue";
}  // namespace

// Having no incident is also a successful answer, so callers look at the record's present flag.
IncidentAnswer Module::GetPendingRestoreIncident() {
  auto live = database::GetDBPath();
  if (!live) return IncidentAnswer(false, std::string(kResolvePathFailed), {}, live.error().message);
  auto incident = readRestoreIncident(*live);
  if (!incident) {
    return IncidentAnswer(false, std::string(kIncidentCheckFailed), {}, incident.error().message);
  }
  return IncidentAnswer(true, "Checked", std::move(*incident), "");
}

// Runs the images step again from the bundle named in the incident, while the program is running.
// The database is not touched.
RestoreAnswer Module::RetryRestoreUploads() {
  auto answer = [](bool ok, std::string_view message, std::string error = {}) {
    return RestoreAnswer(ok, std::string(message), std::string(), std::move(error));
  };
  auto live = database::GetDBPath();
  if (!live) return answer(false, kResolvePathFailed, live.error().message);
  auto incident = readRestoreIncident(*live);
  if (!incident) return answer(false, kIncidentCheckFailed, incident.error().message);
  // Only an images failure can be retried here. A restore that was not applied is left to the next
  // start.
  if (!incident->present || incident->kind != kIncidentUploads) return answer(true, "Nothing to retry");

  // Images uploaded since the restore was applied live only in the current folder: they
  // go into the restored one before it takes its place, with every write held meanwhile.
  auto receipt = readRestoreReceipt(appDataDir_);
  const std::optional<TimePoint> applied =
      receipt && !receipt->appliedAt.empty() ? ParseNanoInstant(receipt->appliedAt) : std::nullopt;
  // Passed as the hook that runs before the swap, so it copies into the new folder while the
  // current one is still in place.
  auto keep_newer = [&](const fs::path& restoring) -> Status {
    std::error_code ec;
    for (fs::directory_iterator it(imagesDir_, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      // Links and folders are passed over, because lstat describes the entry itself and just
      // regular files are kept.
      if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      const TimePoint written(std::chrono::duration_cast<TimePoint::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
      // With a restore applied at 10:00:05, an image written at 09:59 is skipped and one from
      // 10:02 is kept. Without a usable receipt there is no cut-off, and each regular file is
      // copied.
      if (applied && written <= *applied) continue;
      NV_RETURN_IF_ERROR(copyFile(it->path(), restoring / it->path().filename()));
    }
    return restoreFault("retry-swap");
  };
  Status restored = images_->WithWritesHeld(
      [&] { return restoreBundleUploadsSafely(incident->bundlePath, imagesDir_, keep_newer); });
  if (!restored) {
    // Rewrites the notice with the new error and time but the same bundle path, so another retry
    // stays possible.
    writeRestoreIncident(*live, kIncidentUploads, incident->bundlePath, restored.error().message);
    return answer(false, "Still couldn't restore the uploads", restored.error().message);
  }
  // The images are already in place here, so the answer says that only the notice is left over.
  if (auto cleared = clearRestoreIncident(*live); !cleared) {
    return answer(false, "Uploads restored, but failed to clear the notice",
                  cleared.error().message);
  }
  return answer(true, "Uploads restored");
}

RestoreAnswer Module::DismissRestoreIncident() {
  auto answer = [](bool ok, std::string_view message, std::string error = {}) {
    return RestoreAnswer(ok, std::string(message), std::string(), std::move(error));
  };
  auto live = database::GetDBPath();
  if (!live) return answer(false, kResolvePathFailed, live.error().message);
  auto incident = readRestoreIncident(*live);
  // A restore that never happened is withdrawn with its notice, staged copy and keys.
  if (incident && incident->present && incident->kind == kIncidentNotApplied) {
    const fs::path request_path = WithSuffix(*live, kPendingRestoreSuffix);
    if (auto text = ReadFile(request_path)) {
      const restoreRequest request = DecodeRequest(*text);
      // The same caution as in Finish: a bundle is deleted only if the request is of the current
      // form and the file lies inside the staging folder.
      if (request.version >= 1 &&
          pathWithin(appDataDir_ / kStagingFolderName, request.stagedBundlePath)) {
        RemoveQuietly(request.stagedBundlePath);
      }
    }
    // Without the request the next start has nothing to apply, which is what makes the withdrawal
    // final.
    RemoveQuietly(request_path);
    RemoveQuietly(WithSuffix(*live, kPendingKeysSuffix));
  }
  if (auto cleared = clearRestoreIncident(*live); !cleared) {
    return answer(false, "Failed to dismiss the notice", cleared.error().message);
  }
  return answer(true, "Dismissed");
}

}  // namespace norvessa::backup
