#include "modules/deviceauth/build_settings.h"

namespace norvessa::deviceauth {

std::string_view CloudServiceEndpoint() { return NORVESSA_CLOUD_ENDPOINT; }
std::string_view CloudServicePublicKey() { return NORVESSA_CLOUD_PUBLIC_KEY; }

}  // namespace norvessa::deviceauth
