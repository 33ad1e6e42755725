#pragma once

// Opening a file with the system's default application for its type.

#include <filesystem>
#include <memory>

#include "core/base/error.h"

namespace norvessa::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Hands the file to its default application and returns once it is launched.
  virtual Status Open(const std::filesystem::path& path) = 0;
};

// The desktop's default handler (GIO, as xdg-open).
std::shared_ptr<Opener> SystemOpener();

}  // namespace norvessa::platform
