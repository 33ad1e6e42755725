/*
 * Builds request headers for a simulated station: a device made once by NewDevice supplies the
 * private key that SignedHeaders combines with the service's public key to sign each request.
 */
#pragma once

// A station as the cloud benchmarks play it: a device key pair and the headers of a
// request signed as stations sign theirs.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "cloud/keys.h"
#include "core/base/random.h"
#include "core/security/base64.h"
#include "modules/deviceauth/crypto.h"

namespace norvessa::bench {

struct BenchDevice {
  // The private key stays as 32 raw bytes for the key agreement, while the public key is kept as
  // padded Base64, ready to go into a header unchanged.
  std::string private_key, public_text;
};

inline BenchDevice NewDevice() {
  BenchDevice d{RandomBytes(32), {}};
  d.public_text = security::Base64Encode(*deviceauth::X25519PublicKey(d.private_key),
                                         security::Padding::kPadded);
  return d;
}

inline std::vector<std::pair<std::string, std::string>> SignedHeaders(
    const cloud::ServiceKey& service, const BenchDevice& device, const std::string& account,
    const std::string& api_key, const std::string& installation, const std::string& method,
    const std::string& path, const std::string& body) {
  // X25519 gives both ends the same secret from their own private key and the other's public key,
  // so only the device's public key travels.
  std::string shared =
      deviceauth::Sha256(*deviceauth::X25519Agreement(device.private_key, service.public_key));
  std::string timestamp = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
  // The signature takes the same timestamp string, method, path and body as the caller passes, so
  // changing any of them afterwards means signing again; the account is signed but gets no header
  // here.
  return {{"X-Api-Key", api_key},
          {"X-Installation-Id", installation},
          {"X-Device-Public-Key", device.public_text},
          {"X-Device-Timestamp", timestamp},
          {"X-Device-Signature", deviceauth::CloudRequestSignature(shared, method, path, account,
                                                                   installation, timestamp, body)},
          {"X-App-Version", "1.0.17"},
          {"Content-Type", "application/json"}};
}

}  // namespace norvessa::bench
