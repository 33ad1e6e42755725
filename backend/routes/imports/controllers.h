/*
 * Hands each call to an ImportService that it does not own and keeps no other state, so the
 * service must outlive it. Startup has to come before the calls that open a dialog.
 */
#pragma once

// The bound methods of the spreadsheet import; each forwards to the service and copies its
// answer.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "routes/imports/services.h"

namespace norvessa::routes::imports {

class ImportController {
 public:
  explicit ImportController(ImportService& service) : service_(&service) {}

  void Startup(std::shared_ptr<platform::Dialogs> dialogs) {
    service_->Startup(std::move(dialogs));
  }
  APIResponse DownloadImportTemplate(std::string_view locale) {
    return service_->DownloadImportTemplate(locale);
  }
  // Any value in `file_base64`, even an empty text, means that those bytes are parsed; nullopt
  // opens the file picker.
  PreviewResponse PickAndParseImportFile(std::string_view locale,
                                         const std::optional<std::string>& file_base64) {
    return service_->PickAndParseImportFile(locale, file_base64);
  }
  APIResponse ExportFailedImports(const ExportFailedImportsRequest& request) {
    return service_->ExportFailedImports(request);
  }

 private:
  // Not owned, and set from a reference, so there is no null check.
  ImportService* service_;
};

}  // namespace norvessa::routes::imports
