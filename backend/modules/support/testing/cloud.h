#pragma once

// Test side of the cloud service: an HTTPS server on loopback with its own CA, the
// service's key pair for checking device signatures, and a station with its own secrets
// store, credentials and account manager. Nothing here reaches a real host.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "modules/deviceauth/manager.h"
#include "modules/httpclient/client.h"
#include "modules/httpclient/testing/tls_server.h"
#include "modules/storage/credentials.h"
#include "core/protect/protect.h"

namespace norvessa::support::testing {

using httpclient::testing::Received;
using httpclient::testing::TlsServer;

inline constexpr std::string_view kAccountId = "acct 7&x";
inline constexpr std::string_view kApiKey = "api-key-3f9c2e71d0a4";

class FakeCloud {
 public:
  explicit FakeCloud(TlsServer::Responder responder);

  // With a trailing "/", as a build setting may carry it.
  std::string Endpoint() const { return server_->Url("/"); }
  httpclient::Trust Trust() const { return httpclient::Trust::CustomCa(certs_.ca.cert_pem); }
  std::vector<Received> requests() { return server_->requests(); }
  // The service's public key (standard padded base64) and the key it shares with a device.
  const std::string& public_key() const { return public_b64_; }
  std::string SharedKeyWith(const deviceauth::Manager& m) const;
  // Whether the request's two signature headers are what the device of `m` would sign.
  bool SignatureValid(const Received& r, const deviceauth::Manager& m) const;

  // {"success":true,"data":{...}} with a message.
  static TlsServer::Answer Accepted();
  static TlsServer::Answer Refused(std::string_view error, int status = 200);

 private:
  httpclient::testing::CaAndLeaf certs_;
  std::string private_key_;
  std::string public_b64_;
  std::unique_ptr<TlsServer> server_;
};

struct Station {
  std::filesystem::path dir;
  protect::FakeProtector protector;
  std::shared_ptr<storage::CredentialsProvider> credentials;
  std::shared_ptr<FakeClock> clock =
      std::make_shared<FakeClock>(TimePoint{std::chrono::seconds(1'800'000'000)});
  std::shared_ptr<deviceauth::Manager> manager;

  // With `with_credentials`, the account id and API key above are stored.
  Station(std::filesystem::path folder, const FakeCloud& cloud, bool with_credentials = true);
};

}  // namespace norvessa::support::testing
