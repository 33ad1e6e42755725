#include "routes/exports/services.h"

#include <utility>

#include "core/security/base64.h"
#include "platform/dialogs/save_file.h"

namespace norvessa::routes::exports {
namespace {

APIResponse Failure(std::string message, std::string error) {
  return APIResponse(false, std::move(message), "", std::move(error));
}

APIResponse Succeeded(std::string message, std::string data) {
  return APIResponse(true, std::move(message), std::move(data), "");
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
  auto bytes = security::Base64Decode(csv_base64, security::Padding::kPadded);
  if (!bytes) return Failure("Invalid CSV data", "illegal base64 data");
  auto dialogs = this->dialogs();
  auto saved = platform::SaveThroughDialog(dialogs.get(),
                                           {.title = "",
                                            .default_filename = std::string(default_filename),
                                            .filter = {"CSV (*.csv)", "*.csv"}},
                                           *bytes);
  switch (saved.step) {
    case platform::SaveOutcome::Step::kDialogFailed:
      return Failure("Failed to open the save dialog", std::move(saved.error));
    case platform::SaveOutcome::Step::kCancelled:
      return Succeeded("Export cancelled", "");
    case platform::SaveOutcome::Step::kWriteFailed:
      return Failure("Failed to write the CSV file", std::move(saved.error));
    case platform::SaveOutcome::Step::kSaved:
      break;
  }
  return Succeeded("Export saved", std::move(saved.path));
}

}  // namespace norvessa::routes::exports
