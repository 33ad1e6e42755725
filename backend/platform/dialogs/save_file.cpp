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

}  // namespace norvessa::platform
