#include "modules/support/testing/cloud.h"

#include <fmt/format.h>

#include "core/base/files.h"
#include "core/base/random.h"
#include "core/security/base64.h"
#include "modules/deviceauth/crypto.h"

namespace norvessa::support::testing {

FakeCloud::FakeCloud(TlsServer::Responder responder)
    : certs_(httpclient::testing::MakeCaAndLeaf()), private_key_(RandomBytes(32)) {
  public_b64_ = security::Base64Encode(deviceauth::X25519PublicKey(private_key_).value(),
                                       security::Padding::kPadded);
  server_ = std::make_unique<TlsServer>(certs_.leaf, std::move(responder));
}

std::string FakeCloud::SharedKeyWith(const deviceauth::Manager& m) const {
  auto pub = security::Base64Decode(m.DevicePublicKey().value(), security::Padding::kPadded);
  return deviceauth::Sha256(deviceauth::X25519Agreement(private_key_, pub.value()).value());
}

bool FakeCloud::SignatureValid(const Received& r, const deviceauth::Manager& m) const {
  std::string path = r.target.substr(0, r.target.find('?'));
  auto creds = m.Credentials();
  if (!creds) return false;
  std::string canonical =
      fmt::format("{}\n{}\n{}\n{}\n{}\n{}", r.method, path, creds->AccountID,
                  creds->InstallationID, r.Header("x-device-timestamp"),
                  HexEncode(deviceauth::Sha256(r.body)));
  return HexEncode(deviceauth::HmacSha256(SharedKeyWith(m), canonical)) ==
         r.Header("x-device-signature");
}

TlsServer::Answer FakeCloud::Accepted() {
  return {200,
          {"Content-Type: application/json"},
          R"({"success":true,"data":{"id":"m-1","conversationId":"c-1","senderSide":"clinic",)"
          R"("senderName":"","deviceId":"","body":"","createdAt":"2027-01-15T08:00:00Z",)"
          R"("attachments":[]}})"};
}

TlsServer::Answer FakeCloud::Refused(std::string_view error, int status) {
  return {status,
          {"Content-Type: application/json"},
          fmt::format(R"({{"success":false,"error":{}}})", Json(std::string(error)).dump())};
}

Station::Station(std::filesystem::path folder, const FakeCloud& cloud, bool with_credentials)
    : dir(std::move(folder)) {
  (void)EnsureDir(dir, 0700);
  auto store = storage::NewStorageService(dir / "storage", protector).value();
  credentials = std::make_shared<storage::CredentialsProvider>(
      std::shared_ptr<storage::StorageService>(std::move(store)));
  if (with_credentials) (void)credentials->SetAccountCredentials(kAccountId, kApiKey);
  deviceauth::ManagerOptions o;
  o.credentials = credentials;
  o.protector = &protector;
  o.clock = clock;
  o.cloud_public_key = cloud.public_key();
  o.machine_id = [] { return Result<std::string>("0123abcd-0000-4000-8000-00000000beef"); };
  manager = deviceauth::NewManager(dir, cloud.Endpoint(), std::move(o));
}

}  // namespace norvessa::support::testing
