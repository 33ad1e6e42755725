#pragma once

// The bound methods of PDF saving and printing; each forwards to the service and copies
// its answer.

#include <memory>
#include <string_view>

#include "routes/pdf_export/services.h"

namespace norvessa::routes::pdf_export {

class PDFExportController {
 public:
  explicit PDFExportController(PDFExportService& service) : service_(&service) {}

  void Startup(std::shared_ptr<platform::Dialogs> dialogs) {
    service_->Startup(std::move(dialogs));
  }
  APIResponse SaveGeneratedPDF(std::string_view pdf_base64, std::string_view default_filename) {
    return service_->SaveGeneratedPDF(pdf_base64, default_filename);
  }
  APIResponse OpenGeneratedPDFForPrinting(std::string_view pdf_base64,
                                          std::string_view filename) {
    return service_->OpenGeneratedPDFForPrinting(pdf_base64, filename);
  }

 private:
  PDFExportService* service_;
};

}  // namespace norvessa::routes::pdf_export
