#include "modules/deviceauth/build_settings.h"

#include <cstdlib>

#include "core/base/files.h"

namespace norvessa::deviceauth {
namespace {

std::optional<std::string> FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string_view CloudServiceEndpoint() { return NORVESSA_CLOUD_ENDPOINT; }
std::string_view CloudServicePublicKey() { return NORVESSA_CLOUD_PUBLIC_KEY; }

CloudSettings CurrentCloudSettings() {
  CloudSettings s;
  s.endpoint = FromEnvironment("NORVESSA_CLOUD_ENDPOINT").value_or(std::string(CloudServiceEndpoint()));
  s.public_key =
      FromEnvironment("NORVESSA_CLOUD_PUBLIC_KEY").value_or(std::string(CloudServicePublicKey()));
  if (auto ca = FromEnvironment("NORVESSA_CLOUD_CA_FILE")) s.ca_file = std::filesystem::path(*ca);
  if (const char* waits = std::getenv("NORVESSA_SYNC_TEST_WAITS")) s.sync_test_waits = waits;
  return s;
}

Result<std::optional<std::string>> ReadCloudCa(const CloudSettings& settings) {
  if (!settings.ca_file) return std::optional<std::string>();
  auto pem = ReadFile(*settings.ca_file);
  if (!pem) return Fail(Wrap("failed to read NORVESSA_CLOUD_CA_FILE", pem.error()));
  return std::optional<std::string>(std::move(*pem));
}

}  // namespace norvessa::deviceauth
