#pragma once

// Opening a generated PDF with the system's default application so the user can print it.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/helpers/timers.h"
#include "platform/opener/opener.h"

namespace norvessa::routes::pdf_export {

inline constexpr std::chrono::milliseconds kPdfPreviewLifetime = std::chrono::minutes(10);

// Writes each PDF into one private folder (mode 0700, made on first use) under the last
// element of the given name (after the last "/" or "\"), mode 0600, created afresh with
// O_EXCL|O_NOFOLLOW after removing a file of that name; opens it; and deletes it after
// the lifetime. A reprint under the same name replaces the file and its pending deletion.
// When opening fails the file is deleted and the error returned. Files whose deletion has
// not come when the printer goes stay behind.
class PdfPrinter {
 public:
  PdfPrinter(std::shared_ptr<platform::Opener> opener, std::shared_ptr<helpers::Scheduler> scheduler,
             std::chrono::milliseconds lifetime = kPdfPreviewLifetime);
  ~PdfPrinter();
  PdfPrinter(const PdfPrinter&) = delete;
  PdfPrinter& operator=(const PdfPrinter&) = delete;

  // The path of the written file.
  Result<std::string> Open(std::string_view pdf, std::string_view file_name);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Through the process's printer: the system's default application and a timer thread.
Result<std::string> OpenPDFForPrinting(std::string_view pdf, std::string_view file_name);

}  // namespace norvessa::routes::pdf_export
