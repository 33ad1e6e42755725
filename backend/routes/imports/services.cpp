/*
 * Builds the import template and the workbook of failed rows, and parses a filled workbook. Both
 * built files are saved through SaveWorkbook; for parsing, the page's bytes and a picked file take
 * separate checks and then meet in Parse. Each failure comes back as an envelope whose message
 * names the step that failed. The dialogs set by Startup are shared under the mutex and copied out
 * for each call.
 */
#include "routes/imports/services.h"

#include <sys/stat.h>

#include "core/base/files.h"
#include "core/security/base64.h"
#include "platform/dialogs/save_file.h"

namespace norvessa::routes::imports {
namespace {

const platform::FileFilter kExcelFilter{"Excel (*.xlsx)", "*.xlsx"};

APIResponse PathFailure(std::string message, std::string error) {
  return APIResponse(false, std::move(message), "", std::move(error));
}

// The default ImportPreview encodes its lists as null, which sets a failure apart from a cancelled
// pick, where ImportPreview::Empty() gives empty lists.
PreviewResponse PreviewFailure(std::string message, std::string error) {
  return PreviewResponse(false, std::move(message), ImportPreview{}, std::move(error));
}

std::string TooLargeText() {
  // Shifting right by 20 bits turns bytes into MiB: 20971520 becomes 20.
  return fmt::format("the file is larger than {} MiB", kMaxImportFileBytes >> 20);
}

// The whole file, refused past the import's limit before anything is read.
Result<std::string> ReadImportFile(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return Fail(ErrnoError(fmt::format("stat {}", path), errno));
  // stat follows links, so a link to a regular file passes, while a folder or a pipe is refused
  // before it is opened.
  if (!S_ISREG(st.st_mode)) return Failf("{} is not a regular file", path);
  if (static_cast<std::uint64_t>(st.st_size) > kMaxImportFileBytes) return Fail(MakeError(TooLargeText()));
  NV_ASSIGN_OR_RETURN(std::string bytes, ReadFile(path));
  // The file may have grown between the two looks.
  if (bytes.size() > kMaxImportFileBytes) return Fail(MakeError(TooLargeText()));
  return bytes;
}

// The import's files go through the one save path; only the texts are the import's own.
APIResponse SaveWorkbook(platform::Dialogs* dialogs, const std::string& bytes,
                         std::string default_filename, std::string_view saved_message,
                         std::string_view write_failure) {
  auto saved = platform::SaveThroughDialog(
      dialogs, {.title = "", .default_filename = std::move(default_filename), .filter = kExcelFilter},
      bytes);
  return platform::SaveAnswer(
      std::move(saved),
      {.saved = saved_message, .cancelled = "Cancelled", .write_failed = write_failure});
}

}  // namespace

void ImportService::Startup(std::shared_ptr<platform::Dialogs> dialogs) {
  std::lock_guard lock(mu_);
  dialogs_ = std::move(dialogs);
}

// Returns a copy, so the caller goes on using the dialogs after the lock is released and a dialog
// left open does not block Startup.
std::shared_ptr<platform::Dialogs> ImportService::dialogs() const {
  std::lock_guard lock(mu_);
  return dialogs_;
}

APIResponse ImportService::DownloadImportTemplate(std::string_view locale) {
  // The workbook is built first, so a failure here is answered without opening a dialog.
  auto bytes = GenerateTemplate(locale);
  if (!bytes) return PathFailure("Failed to build the import template", bytes.error().message);
  // The temporary pointer from dialogs() lives until the end of this full expression, so the raw
  // pointer stays valid throughout the save.
  return SaveWorkbook(dialogs().get(), *bytes, "norvessa-import-template.xlsx",
                           "Template saved", "Failed to write the template file");
}

PreviewResponse ImportService::PickAndParseImportFile(
    std::string_view locale, const std::optional<std::string>& file_base64) {
  if (file_base64) {
    // Base64 holds three bytes in four characters: a longer text cannot fit the limit.
    if (file_base64->size() > (kMaxImportFileBytes + 2) / 3 * 4) {
      return PreviewFailure("Failed to read the selected file", TooLargeText());
    }
    // Runs only after the length check, so an oversized text is refused without being decoded.
    auto bytes = security::Base64Decode(*file_base64, security::Padding::kPadded);
    if (!bytes) return PreviewFailure("Failed to read the selected file", "illegal base64 data");
    // The length check alone is not exact. It admits 27962028 characters, which without padding
    // decode to 20971521 bytes, one more than the limit of 20971520.
    if (bytes->size() > kMaxImportFileBytes) {
      return PreviewFailure("Failed to read the selected file", TooLargeText());
    }
    return Parse(*bytes, locale);
  }
  // Held in a local so that the dialogs outlive the picker, even if Startup replaces them
  // meanwhile.
  auto dialogs = this->dialogs();
  // OpenFile is called through this pointer, so null must be answered here; the saves instead pass
  // the pointer on to SaveThroughDialog.
  if (!dialogs) return PreviewFailure("Failed to open the file picker", std::string(platform::kWindowNotStartedText));
  auto path = dialogs->OpenFile(
      {.title = "Select your completed Norvessa import file", .filter = kExcelFilter});
  if (!path) return PreviewFailure("Failed to open the file picker", path.error().message);
  // An empty path means that the user cancelled: a success with empty lists, not a failure.
  if (path->empty()) return PreviewResponse(true, "Cancelled", ImportPreview::Empty(), "");
  auto bytes = ReadImportFile(*path);
  if (!bytes) return PreviewFailure("Failed to read the selected file", bytes.error().message);
  return Parse(*bytes, locale);
}

PreviewResponse ImportService::Parse(std::string_view bytes, std::string_view locale) const {
  // The clock is read at each parse, so appointments are measured against the moment of that
  // parse.
  auto preview = ParseImportFile(bytes, locale, clock_->Now());
  if (!preview) return PreviewFailure("Failed to parse the import file", preview.error().message);
  return PreviewResponse(true, "File parsed", std::move(*preview), "");
}

APIResponse ImportService::ExportFailedImports(const ExportFailedImportsRequest& request) {
  auto bytes = BuildFailedImportsWorkbook(request);
  if (!bytes) return PathFailure("Failed to build the failed-imports file", bytes.error().message);
  return SaveWorkbook(dialogs().get(), *bytes, "norvessa-import-failures.xlsx",
                           "Failed-imports file saved", "Failed to write the failed-imports file");
}

}  // namespace norvessa::routes::imports
