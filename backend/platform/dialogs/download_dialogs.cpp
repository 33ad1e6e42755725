#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "core/base/files.h"
#include "platform/dialogs/dialogs.h"

namespace norvessa::platform {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxCandidates = 1000;

// The page picks the name: only its last element is used, so a save never leaves the folder.
std::string SafeBaseName(std::string_view name) {
  const size_t cut = name.find_last_of("/\\");
  std::string base(cut == std::string_view::npos ? name : name.substr(cut + 1));
  if (base.find('\0') != std::string::npos) base.clear();
  if (base.empty() || base == "." || base == "..") return "download";
  return base;
}

// "a.pdf", then "a (1).pdf", "a (2).pdf", ...
std::string Candidate(const std::string& base, int n) {
  if (n == 0) return base;
  const size_t dot = base.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return fmt::format("{} ({})", base, n);
  return fmt::format("{} ({}){}", base.substr(0, dot), n, base.substr(dot));
}

class DownloadFolder final : public Dialogs {
 public:
  explicit DownloadFolder(std::function<Result<fs::path>()> folder) : folder_(std::move(folder)) {}

  Result<std::string> SaveFile(const SaveDialogOptions& options) override {
    NV_ASSIGN_OR_RETURN(fs::path dir, folder_());
    NV_RETURN_IF_ERROR(EnsureDir(dir, 0755));
    const std::string base = SafeBaseName(options.default_filename);
    for (int n = 0; n < kMaxCandidates; ++n) {
      fs::path path = dir / Candidate(base, n);
      // Reserving the name makes two saves at the same time pick two names; the save
      // itself then replaces this empty file.
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return Fail(ErrnoError(fmt::format("create {}", path.string()), errno));
      }
      ::close(fd);
      return path.string();
    }
    return Fail(MakeError(fmt::format("no free name for {} in {}", base, dir.string())));
  }

  Result<std::string> OpenFile(const OpenDialogOptions&) override {
    return Fail(MakeError(std::string(kNoOpenDialogText)));
  }
  Result<std::string> PickFolder(const FolderDialogOptions&) override {
    return Fail(MakeError(std::string(kNoFolderDialogText)));
  }

 private:
  std::function<Result<fs::path>()> folder_;
};

}  // namespace

Result<fs::path> UserDownloadFolder() {
  if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); xdg && *xdg) {
    return fs::path(xdg);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') home = g_get_home_dir();
  if (home == nullptr || *home == '\0') {
    return Fail(MakeError("cannot find the download folder: no home folder"));
  }
  return fs::path(home) / "Downloads";
}

std::shared_ptr<Dialogs> DownloadFolderDialogs(std::function<Result<fs::path>()> folder) {
  if (!folder) folder = UserDownloadFolder;
  return std::make_shared<DownloadFolder>(std::move(folder));
}

}  // namespace norvessa::platform
