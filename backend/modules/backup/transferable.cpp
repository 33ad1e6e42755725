// The transferable backup: a bundle that another computer of the same clinic account can
// recover, since it carries the station's database and images keys wrapped under a key
// made from the account's credentials. An administrator saves it where they choose.
//
// A request from another station opens the save dialog on this station's screen and waits
// for someone there. One request at a time may wait, and not longer than kSaveDialogLimit:
// each waiting request holds one of the clinic server's few workers.

#include <atomic>
#include <stop_token>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/base/log.h"
#include "core/database/open.h"
#include "core/helpers/audit.h"
#include "core/helpers/ids.h"
#include "core/helpers/timestamps.h"
#include "core/middleware/middleware.h"
#include "modules/backup/module.h"
#include "modules/backup/catalog.h"
#include "platform/dialogs/save_file.h"

namespace norvessa::backup {

namespace fs = std::filesystem;

TextAnswer Module::GenerateTransferableBackup(std::string employee_token, std::string password) {
  auto fail = [](std::string_view message, std::string error) {
    return TextAnswer(false, std::string(message), "", std::move(error));
  };
  if (isServer_ && !isServer_()) return fail(kClientMessage, std::string(kClientError));
  auto employee = middleware::ValidateEmployeeToken(*db_, employee_token);
  if (!employee) return fail(kEmployeeRequiredMessage, employee.error().message);
  if (employee->Role != "admin") return fail(kAdminRequiredMessage, "forbidden");
  if (auto verified = middleware::VerifyEmployeePassword(*db_, employee->UUID, password);
      !verified) {
    return fail(kIncorrectPasswordMessage, verified.error().message);
  }

  if (transferableWaiting_.exchange(true)) {
    return fail(kTransferableBusyMessage, std::string(kTransferableBusyError));
  }
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag.store(false); }
  } release{transferableWaiting_};

  // A quit waits for it, and closes its dialog.
  Running running(this);
  if (shutdown_.stop_requested()) return fail(kBundleFailedMessage, std::string(kInterruptedText));

  // The keys are wrapped first, so a station without the account's credentials takes no
  // snapshot for nothing.
  Result<storage::AccountCredentials> account =
      credentials_ ? credentials_()
                   : Result<storage::AccountCredentials>(
                         Fail(MakeError(std::string(storage::kCredentialsMissingText))));
  if (!account) return fail(kRecoveryKeyWrapFailedMessage, account.error().message);
  protect::DataProtector& protector = protector_ ? *protector_ : protect::CurrentUser();
  auto database_key = database::BuildRecoveryKeyBytes(account->AccountID, account->APIKey, protector);
  if (!database_key) return fail(kRecoveryKeyWrapFailedMessage, database_key.error().message);
  auto images_key = images_->BuildImagesRecoveryKeyBytes(account->AccountID, account->APIKey);
  if (!images_key) return fail(kImagesKeyWrapFailedMessage, images_key.error().message);

  const TimePoint instant = now();
  const std::string stamp = LocalStamp(instant);
  const std::string uuid = helpers::GenerateUUID();
  // Under a ".tmp-" name the catalog never lists it, and the next start removes it if this
  // process dies on the way.
  const fs::path temporary = backupDir_ / fmt::format(".tmp-transfer-{}-{}.zip", stamp, uuid);
  const RemovedOnExit remove_temporary{temporary};

  const BundleSource source{db_, appDataDir_, appVersion_, stationName_, protector_,
                            shutdown_.get_token()};
  Progress progress = [&](std::string_view phase, int64_t done, int64_t total) {
    emitProgress(uuid, phase, done, total, kTransferableOperation);
  };
  auto failed = [&](std::string_view message, std::string error) {
    emitProgress(uuid, kPhaseError, 0, -1, kTransferableOperation);
    return fail(message, std::move(error));
  };
  BundleStep step = BundleStep::kSpace;
  auto made = makeBackupBundle(source, temporary, uuid, "transferable", instant,
                               WrappedKeys{std::move(*database_key), std::move(*images_key)},
                               progress, std::nullopt, &step);
  if (!made) {
    const std::string_view message = step == BundleStep::kManifest ? kManifestFailedMessage
                                     : step == BundleStep::kBundle ? kBundleFailedMessage
                                                                   : kSnapshotFailedMessage;
    return failed(message, made.error().message);
  }

  std::shared_ptr<platform::Dialogs> dialogs;
  {
    std::lock_guard lock(ctxMu_);
    dialogs = ctx_.dialogs;
  }
  if (!dialogs) return failed(kSaveDialogFailedMessage, std::string(platform::kWindowNotStartedText));
  // Nobody at the server station's screen: the dialog closes after the limit.
  std::stop_source close;
  std::stop_callback on_quit(shutdown_.get_token(), [&] { close.request_stop(); });
  std::atomic<bool> timed_out{false};
  Result<std::string> chosen = std::string();
  {
    std::jthread limit([&](std::stop_token answered) {
      if (wait_(answered, kSaveDialogLimit)) {
        timed_out.store(true);
        close.request_stop();
      }
    });
    emitProgress(uuid, kPhaseChoosing, 0, made->size, kTransferableOperation);
    platform::SaveDialogOptions options;
    options.default_filename = fmt::format("norvessa-transferable-backup-{}.zip", stamp);
    options.filter = {std::string(kBackupFilterName), std::string(kBackupFilterPattern)};
    options.close = close.get_token();
    chosen = dialogs->SaveFile(options);
  }
  if (!chosen) return failed(kSaveDialogFailedMessage, chosen.error().message);
  if (chosen->empty()) {
    if (timed_out.load()) return failed(kNobodyChoseMessage, std::string(kNobodyChoseError));
    emitProgress(uuid, kPhaseCancelled, 0, -1, kTransferableOperation);
    return TextAnswer(true, std::string(kCancelledMessage), "", "");
  }

  // Written beside the chosen file and renamed over it, 0600: a failed copy leaves an
  // earlier backup there whole, and the wrapped keys are readable by this user alone.
  if (auto copied = copyFile(temporary, *chosen, progress); !copied) {
    return failed(kWriteBackupFileFailedMessage, copied.error().message);
  }
  if (auto marked = markTransferableBackupGenerated(); !marked) {
    LOG("backup: failed to record transferable-backup generated marker: {}",
        marked.error().message);
  }
  helpers::LogAudit(*db_, employee->UUID, "export", "backup", helpers::GenerateUUID(),
                    std::nullopt);
  emitProgress(uuid, kPhaseDone, made->size, made->size, kTransferableOperation);
  return TextAnswer(true, std::string(kTransferableSavedMessage), *chosen, "");
}

Status Module::markTransferableBackupGenerated() {
  const std::string instant = helpers::FormatISOTimestamp(now());
  return updateTransferableBackupState(
      appDataDir_, [&](TransferableBackupState& s) { s.generatedAt = instant; });
}

}  // namespace norvessa::backup
