#include "platform/dialogs/save_file.h"

#include "core/base/files.h"

namespace norvessa::platform {

SaveOutcome SaveThroughDialog(Dialogs* dialogs, const SaveDialogOptions& options,
                              std::string_view bytes) {
  using Step = SaveOutcome::Step;
  if (dialogs == nullptr) return {Step::kDialogFailed, "", std::string(kWindowNotStartedText)};
  auto path = dialogs->SaveFile(options);
  if (!path) return {Step::kDialogFailed, "", path.error().message};
  if (path->empty()) return {Step::kCancelled, "", ""};
  if (auto st = WriteFileAtomic(*path, bytes, 0644); !st) {
    return {Step::kWriteFailed, "", st.error().message};
  }
  return {Step::kSaved, std::move(*path), ""};
}

types::APIResponse<std::string> SaveAnswer(SaveOutcome outcome, const SaveTexts& texts) {
  using Answer = types::APIResponse<std::string>;
  switch (outcome.step) {
    case SaveOutcome::Step::kDialogFailed:
      return Answer(false, "Failed to open the save dialog", "", std::move(outcome.error));
    case SaveOutcome::Step::kCancelled:
      return Answer(true, std::string(texts.cancelled), "", "");
    case SaveOutcome::Step::kWriteFailed:
      return Answer(false, std::string(texts.write_failed), "", std::move(outcome.error));
    case SaveOutcome::Step::kSaved:
      break;
  }
  return Answer(true, std::string(texts.saved), std::move(outcome.path), "");
}

}  // namespace norvessa::platform
