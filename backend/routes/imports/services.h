#pragma once

// The spreadsheet import on the station where the user works: the empty template, the
// parse of a filled workbook into plain records with one issue for each refused row, and
// the workbook of the rows that failed. None touches the database or the clinic server.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/xlsx/reader.h"
#include "platform/dialogs/dialogs.h"
#include "routes/imports/types.h"

namespace norvessa::routes::imports {

// The largest workbook the import reads, as a file or as the bytes the page hands over.
inline constexpr std::size_t kMaxImportFileBytes = std::size_t{20} << 20;

// The empty import template in the locale's texts.
Result<std::string> GenerateTemplate(std::string_view locale);

// The workbook's rows as records and issues. A workbook that cannot be read fails with
// "not a valid .xlsx file: <cause>"; faulty rows never fail it. `now` is the present
// moment that appointments must not lie before (in the station's local time zone).
Result<ImportPreview> ParseImportFile(std::string_view bytes, std::string_view locale,
                                      TimePoint now, xlsx::ReadLimits limits = {});

// The rows that failed, each with its reason, in the request's locale.
Result<std::string> BuildFailedImportsWorkbook(const ExportFailedImportsRequest& request);

class ImportService {
 public:
  explicit ImportService(std::shared_ptr<const Clock> clock = nullptr)
      : clock_(clock ? std::move(clock) : SystemClock::Shared()) {}

  // The window's dialogs, handed over once when the window starts.
  void Startup(std::shared_ptr<platform::Dialogs> dialogs);

  APIResponse DownloadImportTemplate(std::string_view locale);
  // With `file_base64` (browser mode, where the page reads the file itself) no dialog
  // opens and those bytes are parsed.
  PreviewResponse PickAndParseImportFile(std::string_view locale,
                                         const std::optional<std::string>& file_base64);
  APIResponse ExportFailedImports(const ExportFailedImportsRequest& request);

 private:
  std::shared_ptr<platform::Dialogs> dialogs() const;
  PreviewResponse Parse(std::string_view bytes, std::string_view locale) const;

  std::shared_ptr<const Clock> clock_;
  mutable std::mutex mu_;
  std::shared_ptr<platform::Dialogs> dialogs_;  // guarded by mu_
};

}  // namespace norvessa::routes::imports
