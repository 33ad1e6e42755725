#pragma once

// Values fixed when the program is built (CMake cache variables NORVESSA_CLOUD_ENDPOINT and
// NORVESSA_CLOUD_PUBLIC_KEY). Both are public: the address of the cloud service and its
// X25519 public key in standard padded base64.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace norvessa::deviceauth {

std::string_view CloudServiceEndpoint();
std::string_view CloudServicePublicKey();

// What every cloud caller reaches the service with: the environment's
// NORVESSA_CLOUD_ENDPOINT and NORVESSA_CLOUD_PUBLIC_KEY where set (and not empty), else the
// build's; and NORVESSA_CLOUD_CA_FILE, a CA to trust for the service, when set. The
// endpoint must still be https: the cloud client refuses any other.
struct CloudSettings {
  std::string endpoint;
  std::string public_key;
  std::optional<std::filesystem::path> ca_file;
  // NORVESSA_SYNC_TEST_WAITS as given (absent when unset); the sync engine reads it.
  std::optional<std::string> sync_test_waits;
};
CloudSettings CurrentCloudSettings();

// The PEM text of the settings' CA file; none when no file is named.
Result<std::optional<std::string>> ReadCloudCa(const CloudSettings& settings);

}  // namespace norvessa::deviceauth
