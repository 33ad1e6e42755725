/*
 * Prepares the restore of a backup bundle without replacing the live database: the swap is left to
 * the next start, which finds a request file beside that database. The three restore entry points
 * choose a bundle and lead to prepareRestore, which one atomic flag keeps to a single run at a
 * time. It checks the archive, the database and, for a recovery, the unwrapped keys, then makes a
 * rollback backup, stages the bundle, writes the request and asks for a restart. That order
 * matters, because a failure before the request is written leaves no new restore pending.
 * Describing a bundle reuses the same readers but stages nothing and does not take the flag.
 */
#include "modules/backup/restore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/archive/reader.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/database/open.h"
#include "core/helpers/ids.h"
#include "core/helpers/quote.h"
#include "core/security/security.h"
#include "modules/backup/catalog.h"
#include "modules/backup/module.h"

namespace norvessa::backup {

namespace fs = std::filesystem;

namespace {

// Removes the working files of one preparation on every way out.
class RemoveOnExit {
 public:
  // The paths need not exist yet. Callers list them before extracting, so a half-written file is
  // covered too.
  explicit RemoveOnExit(std::vector<fs::path> paths) : paths_(std::move(paths)) {}
  ~RemoveOnExit() {
    for (const fs::path& p : paths_) {
      // The error is dropped because a file that was never created is a normal case, and a
      // destructor must not throw.
      std::error_code ec;
      fs::remove(p, ec);
    }
  }
  // A copy would delete the files when it went out of scope, while the first object's owner still
  // needed them.
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  std::vector<fs::path> paths_;
};

RestoreAnswer Answer(bool success, std::string_view message, std::string error = {}) {
  return RestoreAnswer(success, std::string(message), std::string(), std::move(error));
}

// Compares digests without regard to letter case, so "AB12" equals "ab12". The size test comes
// first because std::equal reads as many characters from b as a has. The casts are needed because
// tolower is undefined for negative char values.
bool SameHex(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Makes a relative path absolute before cleaning it, so that later folder tests and the stored
// request do not depend on the working directory. If the absolute path can't be found, the path is
// cleaned as given.
fs::path Cleaned(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return CleanPath(ec ? path : absolute);
}

// Joins both parts of the timestamp into one count: 2 s and 5 ns give 2'000'000'005. The seconds
// are widened to 64 bits before the multiplication, which would overflow a 32-bit type.
Result<int64_t> ModifiedNanos(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return Fail(ErrnoError(fmt::format("stat {}", path.string()), errno));
  }
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::string NotFoundText(std::string_view entry) {
  return fmt::format("{} not found in backup bundle", helpers::Quote(entry));
}

}  // namespace

// The suffix is added after the whole file name and does not replace the extension: "/data/app.db"
// with ".new" gives "/data/app.db.new". The result therefore sits in the same folder as the live
// database.
fs::path WithSuffix(const fs::path& live_db, std::string_view suffix) {
  return fs::path(live_db.string() + std::string(suffix));
}

// The keys are turned to JSON and protected in memory, so only the protected blob is written to
// disk. The atomic write means a reader finds a whole file or none, and mode 0600 limits it to its
// owner.
Status writeStagedRestoreKeys(const fs::path& path, const stagedRestoreKeys& keys,
                              protect::DataProtector& protector) {
  NV_ASSIGN_OR_RETURN(std::string blob,
                      security::Protect(jsonrec::ToJson(keys).dump(), protector));
  return WriteFileAtomic(path, blob, 0600);
}

// There are three results: an empty optional when no file exists, which is the normal case for a
// restore without recovered keys; the keys; or an error. A file that exists but can't be read,
// unprotected or parsed is an error, so it can't be taken for "no keys".
Result<std::optional<stagedRestoreKeys>> readStagedRestoreKeys(const fs::path& path,
                                                               protect::DataProtector& protector) {
  auto blob = ReadFile(path);
  if (!blob) {
    if (IsNotFound(blob.error())) return std::optional<stagedRestoreKeys>();
    return Fail(blob.error());
  }
  NV_ASSIGN_OR_RETURN(std::string text, security::Unprotect(*blob, protector));
  auto keys = jsonrec::ParseJson<stagedRestoreKeys>(text);
  if (!keys) return Fail(Wrap("invalid staged restore keys", keys.error()));
  return std::optional<stagedRestoreKeys>(std::move(*keys));
}

// Adds the room for the rollback backup to the copies of the bundle. With 500 MB for the backup
// and a 200 MB bundle, an imported one needs 900 MB (library copy and staged copy) and a local one
// 700 MB. The staged copy is counted although a hard link may make it free, since linking can
// fail. Exactly enough space passes.
Status checkRestoreSpace(const BundleSource& source, const fs::path& data_dir,
                         uint64_t bundle_size, bool imported) {
  const uint64_t needed = backupSpaceNeeded(source) + bundle_size * (imported ? 2 : 1);
  NV_ASSIGN_OR_RETURN(uint64_t free, freeSpaceOn(data_dir));
  if (needed > free) {
    return Failf("not enough free disk space to restore this backup ({} needed, {} free)",
                 archive::FormatSize(needed), archive::FormatSize(free));
  }
  return Ok();
}

// ---------- the module's restore ----------

Status Module::restoreFault(std::string_view step) {
  // An unset hook lets each step go on. A set one receives the step's name and can make that step
  // fail, which drives the same error paths as a real failure.
  return restoreFault_ ? restoreFault_(step) : Ok();
}

// An error means the dialog could not be used, while an empty string means the user cancelled, so
// callers must test for both. A given path skips the dialog, but an empty one counts as not given.
Result<std::string> Module::pickBundle(const std::optional<std::string>& path) {
  if (path && !path->empty()) return *path;
  std::shared_ptr<platform::Dialogs> dialogs;
  {
    // Only the pointer is copied under the lock. The dialog can stay open for long, and the shared
    // pointer keeps it alive even if the context changes meanwhile.
    std::lock_guard lock(ctxMu_);
    dialogs = ctx_.dialogs;
  }
  if (!dialogs) return Failf("no file dialog is available");
  platform::OpenDialogOptions options;
  options.title = std::string(kPickerTitle);
  options.filter = {std::string(kBackupFilterName), std::string(kBackupFilterPattern)};
  return dialogs->OpenFile(options);
}

// Accepts only a bundle that the freshly reconciled catalog lists as completed. The catalog is
// moved into a local, so the search and the long preparation run without the catalog lock.
RestoreAnswer Module::RestoreFromBackup(const std::string& path) {
  backupCatalog catalog;
  {
    std::lock_guard lock(catalogMu_);
    auto reconciled = reconcileCatalog(appDataDir_, backupDir_);
    if (!reconciled) return Answer(false, kCatalogCheckFailedMessage, reconciled.error().message);
    catalog = std::move(*reconciled);
  }
  const auto found =
      std::find_if(catalog.entries.begin(), catalog.entries.end(), [&](const auto& entry) {
        return entry.status == "completed" && samePath(entry.filePath, path);
      });
  // Being listed is not enough: the file must also lie inside the backups folder, so an entry that
  // points elsewhere is refused.
  if (found == catalog.entries.end() || !pathWithin(backupDir_, path)) {
    return Answer(false, kNotRecognizedMessage, std::string(kNotInCatalogError));
  }
  return restoreBundle(path, false);
}

RestoreAnswer Module::PickAndRestoreBackupFile(const std::optional<std::string>& path) {
  auto chosen = pickBundle(path);
  if (!chosen) return Answer(false, kPickerFailedMessage, chosen.error().message);
  // Cancelling is reported as success with its own message, and no preparation starts.
  if (chosen->empty()) return Answer(true, kCancelledMessage);
  return restoreBundle(*chosen, true);
}

// Asking for recovery allows it but does not force it. If the database opens under this station's
// key, no keys are unwrapped, and just the recorded scope and the messages differ.
RestoreAnswer Module::PickAndRecoverBackupFile(const std::optional<std::string>& path) {
  auto chosen = pickBundle(path);
  if (!chosen) return Answer(false, kPickerFailedMessage, chosen.error().message);
  if (chosen->empty()) return Answer(true, kCancelledMessage);
  return prepareBackupRecovery(*chosen);
}

// Recovery is not requested here, yet prepareRestore can still switch to it for a catalog bundle
// that carries its keys.
RestoreAnswer Module::restoreBundle(const fs::path& bundle, bool picked) {
  return prepareRestore(bundle, picked, false);
}

RestoreAnswer Module::prepareBackupRecovery(const fs::path& bundle) {
  return prepareRestore(bundle, true, true);
}

// With picked set, the file came from the user and may lie outside the backups folder, in which
// case it is imported first. With recover set, a database under another station's key is
// acceptable. A success answer means that the request is on disk and the restart call succeeded.
RestoreAnswer Module::prepareRestore(const fs::path& given, bool picked, bool recover) {
  // One preparation at a time: two at once would each stage a copy and the later request
  // would orphan the other's.
  if (restoring_.exchange(true)) {
    return Answer(false, kRestoreBusyMessage, std::string(kRestoreBusyError));
  }
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag.store(false); }
  } release{restoring_};

  // Filled in step by step as checks pass, then handed to scheduleValidatedRestore. The fail
  // helper holds it by reference, so error progress carries the uuid once that is known and an
  // empty one before.
  CheckedBundle checked;
  auto fail = [&](std::string_view message, std::string error) {
    emitProgress(checked.backup_uuid, kPhaseError, 0, -1, kRestoreOperation);
    return Answer(false, message, std::move(error));
  };

  auto live = database::GetDBPath();
  if (!live) return fail(kResolveFailedMessage, live.error().message);
  const fs::path check = WithSuffix(*live, kRestoreCheckSuffix);
  const fs::path recovery_key = WithSuffix(*live, kRecoveryCheckSuffix);
  const fs::path images_recovery_key = WithSuffix(*live, kImagesRecoveryCheckSuffix);
  // Declared after release and so destroyed before it: the working files, whose names are fixed,
  // are gone before another preparation can start and use the same names.
  RemoveOnExit cleanup({check, recovery_key, images_recovery_key});
  const fs::path bundle = Cleaned(given);

  // The archive, its manifest and every entry the apply will extract are checked before
  // anything is written.
  auto reader = archive::Reader::Open(bundle, BundleLimits());
  if (!reader) return fail(kNotABundleMessage, BundleArchiveError(reader.error()).message);
  bool archive_refused = false;
  auto manifest = readBundleManifestFrom(*reader, &archive_refused);
  if (!manifest) {
    return fail(archive_refused ? kNotABundleMessage : kScheduleFailedMessage,
                manifest.error().message);
  }
  checked.manifest = std::move(*manifest);
  // A bundle without a manifest has no uuid of its own. The one made here then ties together the
  // staged file, the keys, the request and any catalog entry of this run.
  checked.backup_uuid = checked.manifest ? checked.manifest->uuid : helpers::GenerateUUID();
  emitProgress(checked.backup_uuid, kPhaseChecking, 0, -1, kRestoreOperation);
  if (reader->Find(kDatabaseEntry) == nullptr) {
    return fail(kNotABundleMessage, NotFoundText(kDatabaseEntry));
  }
  if (auto uploads = reader->CheckSubtree(kUploadsPrefix); !uploads) {
    return fail(kNotABundleMessage, BundleArchiveError(uploads.error()).message);
  }
  if (auto extracted = extractBundleEntry(bundle, kDatabaseEntry, check); !extracted) {
    return fail(kNotABundleMessage, extracted.error().message);
  }
  auto digest = fileSHA256(check);
  if (!digest) return fail(kScheduleFailedMessage, digest.error().message);
  // Without a manifest there is nothing to compare with. The digest of the extracted bytes is kept
  // in both cases, because the request needs it.
  if (checked.manifest && !SameHex(checked.manifest->databaseSha256, *digest)) {
    return fail(kScheduleFailedMessage, "backup database checksum does not match its manifest");
  }
  checked.database_sha256 = *digest;

  // Under this station's key; a database that is not one to this key was made elsewhere.
  std::optional<storage::AccountCredentials> account;
  if (auto valid = validateSQLiteFile(check, std::nullopt, protector_); !valid) {
    const std::string cause = valid.error().message;
    // Only this error points to a different key. Any other validation failure means recovery would
    // not help, so it ends the preparation.
    if (!IsNotADatabase(valid.error())) return fail(kUnhealthyMessage, cause);
    const bool carries_keys = reader->Find(kRecoveryKeyEntry) != nullptr;
    // A picked file is not switched to recovery unasked: with keys inside, the message offers
    // recovery, and without them it just says the bundle was made elsewhere. A catalog bundle with
    // keys passes this test and goes on as a recovery. A requested recovery without keys passes
    // too and is stopped below.
    if (!recover && (picked || !carries_keys)) {
      return fail(carries_keys ? kMadeElsewhereRecoverMessage : kMadeElsewhereMessage, cause);
    }
    // A catalog bundle of another station that carries its keys is recovered.
    recover = true;
    if (!carries_keys) return fail(kNotRecoverableMessage, cause);
    // An unset provider is turned into an ordinary failure, so both cases take the same exit.
    Result<storage::AccountCredentials> credentials =
        credentials_ ? credentials_() : Fail(MakeError(std::string(storage::kCredentialsMissingText)));
    if (!credentials) return fail(kNoCredentialsMessage, cause);
    account = std::move(*credentials);
    if (auto got = extractBundleEntry(bundle, kRecoveryKeyEntry, recovery_key); !got) {
      return fail(kRecoveryKeyFailedMessage, got.error().message);
    }
    // In memory only: the key files stay as they are until the start-up apply.
    auto key = database::UnwrapRecoveryKeyFile(recovery_key, account->AccountID, account->APIKey);
    if (!key) return fail(kWrongAccountMessage, key.error().message);
    stagedRestoreKeys keys;
    keys.backupUuid = checked.backup_uuid;
    keys.databaseKey = HexEncode(*key);
    // The images key is optional. If its entry is absent, can't be extracted or can't be
    // unwrapped, the recovery goes on with the database key alone, whereas a failure of the
    // database key ends it.
    if (reader->Find(kImagesRecoveryKeyEntry) != nullptr &&
        extractBundleEntry(bundle, kImagesRecoveryKeyEntry, images_recovery_key)) {
      auto images_key = imagestore::UnwrapImagesRecoveryKeyFile(
          images_recovery_key, account->AccountID, account->APIKey);
      if (images_key) {
        keys.imagesKey = HexEncode(*images_key);
      } else {
        LOG(kImagesKeyFailedLog, images_key.error().message);
      }
    }
    Status revalidated = restoreFault("validate-recovered");
    // The same extracted file is checked again, now with the recovered key. This proves that the
    // key fits the database before anything is staged.
    if (revalidated) revalidated = validateSQLiteFile(check, *key, protector_);
    if (!revalidated) return fail(kUnhealthyMessage, revalidated.error().message);
    // Set only on this path and only after the check passed, so later tests of checked.keys mean
    // "recovered keys must be installed".
    checked.keys = std::move(keys);
  }
  // Computed only now because recover may have been switched on above.
  const std::string_view scope = recover ? kScopeRecovery : kScopeLocal;
  const bool by_user = picked || recover;

  std::error_code ec;
  const auto bundle_size = fs::file_size(bundle, ec);
  if (ec) return fail(kScheduleFailedMessage, fmt::format("stat {}: {}", bundle.string(), ec.message()));
  const BundleSource source{db_, appDataDir_, appVersion_, stationName_, protector_, {}};
  // The import test here must match the one in scheduleValidatedRestore, or the space counted
  // would differ from the copies made.
  if (auto space = checkRestoreSpace(source, appDataDir_, bundle_size,
                                     by_user && !pathWithin(backupDir_, bundle));
      !space) {
    return fail(kScheduleFailedMessage, space.error().message);
  }

  // The rollback backup, under the station's current keys. Before a recovery it carries
  // those keys wrapped, so the state before the recovery stays recoverable whole once the
  // recovered keys are installed.
  const std::string_view rollback_failed =
      recover ? kRecoveryRollbackFailedMessage : kRollbackFailedMessage;
  emitProgress(checked.backup_uuid, kPhaseBackingUp, 0, -1, kRestoreOperation);
  if (auto injected = restoreFault("rollback-backup"); !injected) {
    return fail(rollback_failed, injected.error().message);
  }
  std::optional<WrappedKeys> wrapped;
  // The account is filled in the same branch that sets checked.keys, so it can be dereferenced
  // here. Both keys must wrap, since a rollback backup lacking one could not bring back the whole
  // earlier state.
  if (checked.keys) {
    protect::DataProtector& protector = protector_ ? *protector_ : protect::CurrentUser();
    auto database_key =
        database::BuildRecoveryKeyBytes(account->AccountID, account->APIKey, protector);
    if (!database_key) return fail(rollback_failed, database_key.error().message);
    auto images_key = images_->BuildImagesRecoveryKeyBytes(account->AccountID, account->APIKey);
    if (!images_key) return fail(rollback_failed, images_key.error().message);
    wrapped = WrappedKeys{std::move(*database_key), std::move(*images_key)};
  }
  // This must succeed before anything is scheduled, because its uuid goes into the request as the
  // way back. If a later step fails, the backup is kept.
  RunAnswer rollback = runBackup("pre_restore", {}, wrapped);
  if (!rollback.success) return fail(rollback_failed, rollback.error);

  emitProgress(checked.backup_uuid, kPhaseStaging, 0, -1, kRestoreOperation);
  if (auto scheduled =
          scheduleValidatedRestore(*live, bundle, checked, by_user, rollback.data.uuid, scope);
      !scheduled) {
    return fail(kScheduleFailedMessage, scheduled.error().message);
  }

  emitProgress(checked.backup_uuid, kPhaseRestarting, 0, -1, kRestoreOperation);
  // The request is already on disk here, so a failed restart is reported but does not withdraw it.
  auto restarted = restart();
  if (!restarted) {
    return fail(recover ? kRecoveryRestartFailedMessage : kRestartFailedMessage,
                restarted.error().message);
  }
  // A false value means the application quits without starting again by itself, so the message
  // differs.
  if (recover) return Answer(true, *restarted ? kRecoveredRestartingMessage : kRecoveryQuitOnlyMessage);
  return Answer(true, *restarted ? kRestartingMessage : kQuitOnlyMessage);
}

// Imports an outside bundle if needed, stages it, hashes it, then writes the keys and the request.
// It returns Ok only once the request is written. The bundle must already have passed the checks
// in prepareRestore, as its contents are not validated again here.
Status Module::scheduleValidatedRestore(const fs::path& live_db, const fs::path& bundle,
                                        const CheckedBundle& checked, bool picked,
                                        const std::string& rollback_uuid, std::string_view scope) {
  fs::path source = Cleaned(bundle);
  if (picked && !pathWithin(backupDir_, source)) {
    NV_RETURN_IF_ERROR(restoreFault("import"));
    const fs::path copy = backupDir_ / fmt::format("{}{}-{}.zip", kImportedPrefix,
                                                   LocalStamp(now()),
                                                   UuidPrefix(checked.backup_uuid));
    if (auto copied = copyFile(source, copy); !copied) {
      return Fail(Wrap("failed to copy the imported backup into the recovery library",
                       copied.error()));
    }
    std::error_code ec;
    const auto size = fs::file_size(copy, ec);
    if (ec) {
      return Fail(MakeError(fmt::format("stat {}: {}", copy.string(), ec.message()),
                            ErrorKind::kOther, ec.value()));
    }
    NV_ASSIGN_OR_RETURN(int64_t modified, ModifiedNanos(copy));
    BackupCatalogEntry entry;
    if (checked.manifest) {
      entry = entryFromManifest(copy, static_cast<int64_t>(size), "imported", true,
                                *checked.manifest);
    } else {
      // The legacy entry gets this run's uuid and digest in place of its own values, so the
      // catalog and the request name the same backup.
      entry = legacyEntry(copy, static_cast<int64_t>(size), modified);
      entry.uuid = checked.backup_uuid;
      entry.databaseSha256 = checked.database_sha256;
    }
    // These override whatever the manifest or the legacy entry supplied, so a scheduled backup
    // from elsewhere is still listed as imported.
    entry.kind = "imported";
    entry.origin = "imported";
    // Held across reading, changing and writing the catalog, so that a change by another holder
    // can't be lost in between. The slow file copy is done before the lock is taken.
    std::lock_guard lock(catalogMu_);
    auto catalog = reconcileCatalog(appDataDir_, backupDir_);
    if (!catalog) return Fail(Wrap("failed to register the imported backup", catalog.error()));
    upsertCatalogEntry(*catalog, std::move(entry));
    if (auto written = writeCatalog(appDataDir_, *catalog); !written) {
      return Fail(Wrap("failed to register the imported backup", written.error()));
    }
    // From here on the library copy is the source, so the request does not depend on the picked
    // file, which may be on a removable drive.
    source = copy;
  }

  const fs::path staging = appDataDir_ / kStagingFolderName;
  NV_RETURN_IF_ERROR(EnsureDir(staging, 0700));
  NV_RETURN_IF_ERROR(restoreFault("staging"));
  const fs::path staged = staging / fmt::format("{}{}.zip", kStagedPrefix, checked.backup_uuid);
  // A bundle in the backups folder is never written again once it has its name (a new one
  // comes under a new name), so the staged copy can share its bytes: a hard link costs
  // nothing where a copy of a large bundle costs seconds. The apply checks the staged
  // bytes against their hash either way.
  std::error_code ec;
  // Linking fails if the name exists, which happens when the same bundle is staged twice, since
  // its manifest gives the same uuid. A missing file is fine, so the error is ignored.
  fs::remove(staged, ec);
  if (::link(source.c_str(), staged.c_str()) != 0 || !FsyncDir(staging)) {
    // Linking fails across file systems, for example. If the link was made but the folder sync
    // failed, the name must go before copying: writing into a hard link would write into the
    // source bundle itself.
    fs::remove(staged, ec);
    if (auto copied = copyFile(source, staged); !copied) {
      return Fail(Wrap("failed to stage the selected backup", copied.error()));
    }
  }
  const fs::path keys_path = WithSuffix(live_db, kPendingKeysSuffix);
  // Takes back what this call staged. An imported copy and its catalog entry stay, as they form a
  // listed backup in their own right.
  auto undo = [&](Error e) -> Status {
    std::error_code ec;
    fs::remove(staged, ec);
    if (checked.keys) fs::remove(keys_path, ec);
    return Fail(std::move(e));
  };
  // This digest covers the whole staged zip, unlike databaseSha256, which covers only the database
  // inside it.
  auto digest = fileSHA256(staged);
  if (!digest) return undo(digest.error());

  // The keys go first and the request last: a request is whole only once what it needs is.
  if (auto injected = restoreFault("request"); !injected) return undo(injected.error());
  if (checked.keys) {
    if (auto written = writeStagedRestoreKeys(
            keys_path, *checked.keys, protector_ ? *protector_ : protect::CurrentUser());
        !written) {
      return undo(written.error());
    }
  }
  restoreRequest request;
  request.backupUuid = checked.backup_uuid;
  request.sourceBundlePath = source.string();
  request.stagedBundlePath = staged.string();
  request.bundleSha256 = *digest;
  request.databaseSha256 = checked.database_sha256;
  request.rollbackBackupUuid = rollback_uuid;
  request.requestedAt = FormatNanoInstant(now());
  request.scope = std::string(scope);
  // This write is the point of commitment. A failure up to here is undone, while the clean-up
  // after it ignores errors because the restore is already scheduled.
  if (auto written = writeJSONAtomic(WithSuffix(live_db, kPendingRestoreSuffix),
                                     jsonrec::ToJson(request));
      !written) {
    return undo(written.error());
  }

  // Only the new request counts now: keys staged for an earlier recovery, and the copies
  // staged for earlier requests, would be applied by nothing.
  if (!checked.keys) fs::remove(keys_path, ec);
  // Each removal has its own error code, because ec also controls the loop and one file that can't
  // be removed would otherwise end it early. The comparison works because both paths are built
  // from the same staging folder.
  for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path() == staged) continue;
    std::error_code remove_ec;
    fs::remove(it->path(), remove_ec);
  }
  return Ok();
}

// Tells the user what a bundle holds before they choose to restore it. The database is extracted
// to see whether it opens, but its digest is not compared with the manifest.
DescribeAnswer Module::DescribeBackupFile(const std::optional<std::string>& path) {
  auto fail = [](std::string_view message, std::string error) {
    return DescribeAnswer(false, std::string(message), {}, std::move(error));
  };
  auto chosen = pickBundle(path);
  if (!chosen) return fail(kPickerFailedMessage, chosen.error().message);
  if (chosen->empty()) return DescribeAnswer(true, std::string(kCancelledMessage), {}, "");
  const fs::path bundle = Cleaned(*chosen);
  auto live = database::GetDBPath();
  if (!live) return fail(kResolveFailedMessage, live.error().message);

  auto reader = archive::Reader::Open(bundle, BundleLimits());
  if (!reader) return fail(kNotABundleMessage, BundleArchiveError(reader.error()).message);
  auto manifest = readBundleManifestFrom(*reader);
  if (!manifest) return fail(kNotABundleMessage, manifest.error().message);
  if (reader->Find(kDatabaseEntry) == nullptr) {
    return fail(kNotABundleMessage, NotFoundText(kDatabaseEntry));
  }

  BackupFileDescription d;
  d.path = bundle.string();
  // The outer result was checked above; this tests the optional inside it, which is empty for a
  // bundle without a manifest.
  if (*manifest) {
    d.createdAt = (*manifest)->createdAt;
    d.kind = (*manifest)->kind;
    d.stationName = (*manifest)->stationName;
    d.clinicName = (*manifest)->clinicName;
    d.snapshotCounts = (*manifest)->snapshotCounts;
  } else {
    // As the catalog lists a bundle without a manifest: made when the file was.
    std::error_code ec;
    const auto size = fs::file_size(bundle, ec);
    auto modified = ModifiedNanos(bundle);
    // A size or time that can't be read becomes 0, so the description still goes ahead.
    const BackupCatalogEntry legacy =
        legacyEntry(bundle, ec ? 0 : static_cast<int64_t>(size), modified ? *modified : 0);
    d.createdAt = legacy.createdAt;
    d.kind = legacy.kind;
  }
  // Based only on the key entry being present. Whether this account can unwrap it is found out
  // during a recovery.
  d.recoverable = reader->Find(kRecoveryKeyEntry) != nullptr;

  // Its own working file: a description may run while a restore is being prepared.
  const fs::path check = WithSuffix(*live, ".describe-" + RandomHex(6));
  RemoveOnExit cleanup({check});
  if (auto extracted = extractBundleEntry(bundle, kDatabaseEntry, check); !extracted) {
    return fail(kNotABundleMessage, extracted.error().message);
  }
  // Any failure to open under this station's key gives false and is not an error, since a bundle
  // from elsewhere can still be described.
  d.madeHere = checkSQLiteOpens(check, std::nullopt, protector_).has_value();
  return DescribeAnswer(true, std::string(kDescribedMessage), std::move(d), "");
}

}  // namespace norvessa::backup
