#include "core/base/paths.h"

#include <cstdlib>

namespace norvessa {

Result<std::filesystem::path> DataDirectory() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "norvessa";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    return Fail(MakeError("neither $XDG_DATA_HOME nor $HOME are defined"));
  }
  return std::filesystem::path(home) / ".local" / "share" / "norvessa";
}

}  // namespace norvessa
