/*
 * Turns the base64 text of a built file back into bytes and writes them where the save dialog
 * points, then reports the outcome as an envelope. Startup supplies the dialogs; each save copies
 * that pointer under the mutex and works on the copy, so the lock is not held while a dialog is
 * open.
 */
#include "routes/exports/services.h"

#include <utility>

#include "core/security/base64.h"
#include "platform/dialogs/save_file.h"

namespace norvessa::routes::exports {
namespace {

APIResponse Failure(std::string message, std::string error) {
  return APIResponse(false, std::move(message), "", std::move(error));
}

}  // namespace

void ExportService::Startup(std::shared_ptr<platform::Dialogs> dialogs) {
  std::lock_guard lock(mu_);
  dialogs_ = std::move(dialogs);
}

std::shared_ptr<platform::Dialogs> ExportService::dialogs() const {
  std::lock_guard lock(mu_);
  return dialogs_;
}

APIResponse ExportService::SaveGeneratedCSV(std::string_view csv_base64,
                                            std::string_view default_filename) {
  // Decoding comes before the dialog, so that bad text is refused without asking the user for a
  // place.
  auto bytes = security::Base64Decode(csv_base64, security::Padding::kPadded);
  if (!bytes) return Failure("Invalid CSV data", "illegal base64 data");
  // The local copy keeps the dialogs alive for the whole save; it is null until Startup has run.
  auto dialogs = this->dialogs();
  auto saved = platform::SaveThroughDialog(dialogs.get(),
                                           {.title = "",
                                            .default_filename = std::string(default_filename),
                                            .filter = {"CSV (*.csv)", "*.csv"}},
                                           *bytes);
  return platform::SaveAnswer(std::move(saved), {.saved = "Export saved",
                                                 .cancelled = "Export cancelled",
                                                 .write_failed = "Failed to write the CSV file"});
}

}  // namespace norvessa::routes::exports
