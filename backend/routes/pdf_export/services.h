#pragma once

// Saving and printing the PDFs that the interface has made, on the station where the user
// works. Neither touches the database or the clinic server.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "routes/pdf_export/pdf_print.h"
#include "core/types/response.h"
#include "platform/dialogs/dialogs.h"

namespace norvessa::routes::pdf_export {

// `data` is text: the written file's path, or empty.
using APIResponse = types::APIResponse<std::string>;

class PDFExportService {
 public:
  // Null: the process's printer (the system's default application, a timer thread).
  explicit PDFExportService(std::shared_ptr<PdfPrinter> printer = nullptr)
      : printer_(std::move(printer)) {}

  // The window's dialogs, handed over once when the window starts.
  void Startup(std::shared_ptr<platform::Dialogs> dialogs);

  APIResponse SaveGeneratedPDF(std::string_view pdf_base64, std::string_view default_filename);
  APIResponse OpenGeneratedPDFForPrinting(std::string_view pdf_base64, std::string_view filename);

 private:
  std::shared_ptr<platform::Dialogs> dialogs() const;

  mutable std::mutex mu_;
  std::shared_ptr<platform::Dialogs> dialogs_;  // guarded by mu_
  std::shared_ptr<PdfPrinter> printer_;
};

// The name a print copy is written under: the base name, ending ".pdf" so the default
// application opens it as a PDF whatever the page called it. Empty for a name that leaves
// nothing (or "." or "..").
std::string PrintCopyName(std::string_view filename);

}  // namespace norvessa::routes::pdf_export
