#pragma once

// The service's own X25519 key pair: stations derive their signing keys from its public
// half, so it must never change once stations use it.

#include <filesystem>
#include <string>

#include "core/base/error.h"

namespace norvessa::cloud {

struct ServiceKey {
  std::string private_key;  // 32 raw bytes
  std::string public_key;   // 32 raw bytes
  // What stations are built or set up with: standard padded base64, 44 characters.
  std::string PublicKeyText() const;
};

// The key in `file` (32 raw bytes, mode 0600), made when there is none. Creation is
// race-free: two first starts at once end with the one key that landed. A file of another
// size is an error, never replaced.
Result<ServiceKey> LoadOrCreateServiceKey(const std::filesystem::path& file);

}  // namespace norvessa::cloud
