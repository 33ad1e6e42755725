#pragma once

// The file dialogs of the window toolkit: where the user saves a file, and which file the
// user opens. An empty path means that the user cancelled.

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "core/base/error.h"

namespace norvessa::platform {

struct FileFilter {
  std::string display_name = {};  // "PDF Documents (*.pdf)"
  std::string pattern = {};       // "*.pdf"
};

struct SaveDialogOptions {
  std::string title = {};  // empty: the toolkit's own
  std::string default_filename = {};
  FileFilter filter = {};
  // A stop asked for closes a dialog still open, which then answers "" as a cancel does:
  // a caller that must not wait without limit (a request of another station) sets one.
  std::stop_token close = {};
};

struct OpenDialogOptions {
  std::string title = {};
  FileFilter filter = {};
};

struct FolderDialogOptions {
  std::string title = {};
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The path the user chose, or "" when the user cancelled. The file is not written here.
  virtual Result<std::string> SaveFile(const SaveDialogOptions& options) = 0;
  virtual Result<std::string> OpenFile(const OpenDialogOptions& options) = 0;
  // The folder the user chose, or "" when the user cancelled.
  virtual Result<std::string> PickFolder(const FolderDialogOptions& options) = 0;
};

// GTK's native file chooser. The dialog is shown on the GTK main loop while the calling
// thread (a worker of the bridge) waits for the user's answer; calling it on the main
// loop's own thread is refused, since the answer could never come.
std::shared_ptr<Dialogs> GtkDialogs();

// Browser mode, where no window can show a dialog: a save names a free file in the
// download folder (made when missing), reserved there so no two saves share it; there is
// no open dialog, since the page's own file input reads the file and hands its bytes over,
// and no folder dialog, since the page asks for the folder's path itself.
std::shared_ptr<Dialogs> DownloadFolderDialogs(
    std::function<Result<std::filesystem::path>()> folder = nullptr);

// The user's download folder: the XDG one, else $HOME/Downloads.
Result<std::filesystem::path> UserDownloadFolder();

inline constexpr std::string_view kNoOpenDialogText =
    "no open dialog in browser mode: the page reads the file itself";
inline constexpr std::string_view kNoFolderDialogText =
    "no folder dialog in browser mode: the page names the folder itself";

}  // namespace norvessa::platform
