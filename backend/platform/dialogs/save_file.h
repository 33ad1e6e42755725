#pragma once

// Saving bytes where the user chooses, the one path of every bound "save" method: the save
// dialog (in browser mode a free name in the download folder), then the bytes written beside
// the chosen file and renamed over it with permissions 0644, so a failed write leaves the
// file the user meant to replace as it was. Callers turn the outcome into their own texts.

#include <string>
#include <string_view>

#include "core/types/response.h"
#include "platform/dialogs/dialogs.h"

namespace norvessa::platform {

struct SaveOutcome {
  enum class Step { kSaved, kCancelled, kDialogFailed, kWriteFailed };
  Step step = Step::kCancelled;
  std::string path = {};   // the written file when saved
  std::string error = {};  // the cause when a step failed
};

inline constexpr std::string_view kWindowNotStartedText = "the window has not started";

// `dialogs` null (the window has not started) fails at the dialog step.
SaveOutcome SaveThroughDialog(Dialogs* dialogs, const SaveDialogOptions& options,
                              std::string_view bytes);

// What a bound save method answers at each step; the dialog's own failure reads the same for
// every method.
struct SaveTexts {
  std::string_view saved;
  std::string_view cancelled;
  std::string_view write_failed;
};

// The answer of a bound save method: the written path on success, the cause on failure.
types::APIResponse<std::string> SaveAnswer(SaveOutcome outcome, const SaveTexts& texts);

}  // namespace norvessa::platform
