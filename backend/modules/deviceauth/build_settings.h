#pragma once

// Values fixed when the program is built (CMake cache variables NORVESSA_CLOUD_ENDPOINT and
// NORVESSA_CLOUD_PUBLIC_KEY). Both are public: the address of the cloud service and its
// X25519 public key in standard padded base64.

#include <string_view>

namespace norvessa::deviceauth {

std::string_view CloudServiceEndpoint();
std::string_view CloudServicePublicKey();

}  // namespace norvessa::deviceauth
