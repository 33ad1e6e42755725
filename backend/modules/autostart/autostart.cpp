#include "modules/autostart/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/base/files.h"
#include "platform/icon/icon.h"

namespace norvessa::autostart {
namespace fs = std::filesystem;

fs::path AutostartDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg == '/') return fs::path(xdg) / "autostart";
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "") / ".config" / "autostart";
}

namespace {

// The Exec key: the program quoted as one argument (characters `"`, `` ` ``, `$` and `\`
// escaped with a backslash inside the quotes), "%" doubled since it starts a field code,
// and then every backslash doubled once more because the key's value is itself an
// escaped string.
std::string ExecValue(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

}  // namespace

Result<std::string> DesktopEntry(const fs::path& executable) {
  std::string path = executable.string();
  if (path.find_first_of("\n\r") != std::string::npos || path.find('\0') != std::string::npos) {
    return Failf("executable path cannot be written into an autostart entry");
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Norvessa\n"
         "Exec=" + ExecValue(path) + "\n"
         "Icon=" + std::string(platform::kIconName) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Status Enable(const fs::path& executable) {
  NV_ASSIGN_OR_RETURN(std::string entry, DesktopEntry(executable));
  // The entry names its icon; the icon goes where the desktop looks up that name.
  NV_RETURN_IF_ERROR(platform::InstallIcon(platform::UserIconsRoot()));
  fs::path dir = AutostartDir();
  NV_RETURN_IF_ERROR(EnsureDir(dir, 0700));
  return WriteFileAtomic(dir / kEntryFileName, entry, 0644);
}

Status Disable() {
  fs::path file = AutostartDir() / kEntryFileName;
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    return Fail(ErrnoError(fmt::format("remove {}", file.string()), errno));
  }
  return Ok();
}

Result<bool> IsEnabled() {
  fs::path file = AutostartDir() / kEntryFileName;
  struct stat st;
  if (::lstat(file.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return Fail(ErrnoError(fmt::format("stat {}", file.string()), errno));
}

}  // namespace norvessa::autostart
