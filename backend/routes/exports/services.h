#pragma once

// Saving an export on the station where the user works: the file that the clinic server
// built, as base64 text, is written where the user chooses. Nothing here touches the
// database or the clinic server.

#include <memory>
#include <mutex>
#include <string_view>

#include "platform/dialogs/dialogs.h"
#include "routes/exports/data.h"

namespace norvessa::routes::exports {

class ExportService {
 public:
  // The window's dialogs, handed over once when the window starts.
  void Startup(std::shared_ptr<platform::Dialogs> dialogs);

  // `data` is the written file's path, or empty when the user cancelled.
  APIResponse SaveGeneratedCSV(std::string_view csv_base64, std::string_view default_filename);

 private:
  std::shared_ptr<platform::Dialogs> dialogs() const;

  mutable std::mutex mu_;
  std::shared_ptr<platform::Dialogs> dialogs_;  // guarded by mu_
};

}  // namespace norvessa::routes::exports
