/*
 * Keeps the service's X25519 private key in a file and derives the public half from it on each
 * load, so the two cannot drift apart.
 */
#include "cloud/keys.h"

#include "core/base/files.h"
#include "core/base/random.h"
#include "core/security/base64.h"
#include "modules/deviceauth/crypto.h"

namespace norvessa::cloud {

std::string ServiceKey::PublicKeyText() const {
  return security::Base64Encode(public_key, security::Padding::kPadded);
}

Result<ServiceKey> LoadOrCreateServiceKey(const std::filesystem::path& file) {
  // The key is read back from the file even by the start that generated it, so when two starts
  // race, both use the bytes that landed.
  NV_RETURN_IF_ERROR(CreateFileOnce(file, RandomBytes(deviceauth::kX25519KeySize), 0600));
  auto stored = ReadFile(file);
  if (!stored) return Fail(Wrap("failed to read the service key", stored.error()));
  if (stored->size() != deviceauth::kX25519KeySize) {
    return Failf("the service key {} is damaged: {} bytes instead of {}", file.string(),
                 stored->size(), deviceauth::kX25519KeySize);
  }
  auto pub = deviceauth::X25519PublicKey(*stored);
  if (!pub) return Fail(Wrap("failed to read the service key", pub.error()));
  return ServiceKey{std::move(*stored), std::move(*pub)};
}

}  // namespace norvessa::cloud
