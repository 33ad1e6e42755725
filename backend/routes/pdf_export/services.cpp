#include "routes/pdf_export/services.h"

#include <algorithm>
#include <cctype>

#include "core/security/base64.h"
#include "platform/dialogs/save_file.h"

namespace norvessa::routes::pdf_export {
namespace {

constexpr std::string_view kPdfMagic = "%PDF-";

APIResponse Failure(std::string message, std::string error) {
  return APIResponse(false, std::move(message), "", std::move(error));
}

APIResponse Succeeded(std::string message, std::string data) {
  return APIResponse(true, std::move(message), std::move(data), "");
}

std::optional<std::string> Decode(std::string_view text) {
  return security::Base64Decode(text, security::Padding::kPadded);
}

bool EndsWithPdf(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return tail == ".pdf";
}

}  // namespace

std::string PrintCopyName(std::string_view filename) {
  const size_t cut = filename.find_last_of("/\\");
  std::string base(cut == std::string_view::npos ? filename : filename.substr(cut + 1));
  if (base.empty() || base == "." || base == "..") return "";
  if (!EndsWithPdf(base)) base += ".pdf";
  return base;
}

void PDFExportService::Startup(std::shared_ptr<platform::Dialogs> dialogs) {
  std::lock_guard lock(mu_);
  dialogs_ = std::move(dialogs);
}

std::shared_ptr<platform::Dialogs> PDFExportService::dialogs() const {
  std::lock_guard lock(mu_);
  return dialogs_;
}

APIResponse PDFExportService::SaveGeneratedPDF(std::string_view pdf_base64,
                                               std::string_view default_filename) {
  auto bytes = Decode(pdf_base64);
  if (!bytes) return Failure("Invalid PDF data", "illegal base64 data");

  auto dialogs = this->dialogs();
  auto saved = platform::SaveThroughDialog(dialogs.get(),
                                           {.title = "",
                                            .default_filename = std::string(default_filename),
                                            .filter = {"PDF Documents (*.pdf)", "*.pdf"}},
                                           *bytes);
  return platform::SaveAnswer(std::move(saved), {.saved = "Document saved",
                                                 .cancelled = "Download cancelled",
                                                 .write_failed = "Failed to write the PDF file"});
}

APIResponse PDFExportService::OpenGeneratedPDFForPrinting(std::string_view pdf_base64,
                                                          std::string_view filename) {
  auto bytes = Decode(pdf_base64);
  if (!bytes) return Failure("Invalid PDF data", "illegal base64 data");
  // The copy is opened by whatever the system associates with it: only a PDF goes there.
  if (!std::string_view(*bytes).starts_with(kPdfMagic)) {
    return Failure("Invalid PDF data", "the data is not a PDF document");
  }
  const std::string name = PrintCopyName(filename);
  if (name.empty()) {
    return Failure("Failed to open the PDF for printing", "invalid file name");
  }
  auto opened = printer_ ? printer_->Open(*bytes, name) : OpenPDFForPrinting(*bytes, name);
  if (!opened) return Failure("Failed to open the PDF for printing", opened.error().message);
  return Succeeded("Opened for printing", *opened);
}

}  // namespace norvessa::routes::pdf_export
