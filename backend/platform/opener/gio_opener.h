#pragma once

#include "platform/opener/opener.h"

namespace norvessa::platform {

// Launches the default application through GIO (g_app_info_launch_default_for_uri).
class GioOpener final : public Opener {
 public:
  Status Open(const std::filesystem::path& path) override;
};

}  // namespace norvessa::platform
