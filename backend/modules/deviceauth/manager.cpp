#include "modules/deviceauth/manager.h"

#include <chrono>

#include "core/base/random.h"
#include "core/security/base64.h"
#include "core/security/security.h"
#include "modules/deviceauth/build_settings.h"
#include "modules/deviceauth/crypto.h"
#include "modules/system/machine_id.h"

namespace norvessa::deviceauth {
namespace {

using security::Base64Decode;
using security::Base64Encode;
using security::Padding;

std::int64_t UnixSeconds(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string PairingKey(std::string_view api_key) { return HmacSha256(api_key, kPairingKeyLabel); }

Error CredentialsMissing() {
  return MakeError(std::string(storage::kCredentialsMissingText), ErrorKind::kNotFound);
}

}  // namespace

std::string PairingRequestProof(std::string_view api_key, const HandshakePayload& payload) {
  std::string text = fmt::format("request\n{}\n{}\n{}\n{}\n{}", payload.Account.AccountID,
                                 payload.Account.InstallationID, payload.Account.DevicePublicKey,
                                 payload.Nonce, payload.Timestamp);
  return HexEncode(HmacSha256(PairingKey(api_key), text));
}

std::string PairingReplyProof(std::string_view api_key, std::string_view nonce,
                              const HandshakeReply& reply, std::string_view certificate_der) {
  std::string text = fmt::format("reply\n{}\n{}\n{}\n{}\n{}", nonce, reply.Account.InstallationID,
                                 reply.Account.DevicePublicKey, reply.EncryptedToken,
                                 HexEncode(Sha256(certificate_der)));
  return HexEncode(HmacSha256(PairingKey(api_key), text));
}

Manager::Manager(std::filesystem::path data_dir, std::string cloud_endpoint, ManagerOptions options)
    : data_dir_(std::move(data_dir)),
      cloud_endpoint_(std::move(cloud_endpoint)),
      options_(std::move(options)) {
  while (!cloud_endpoint_.empty() && cloud_endpoint_.back() == '/') cloud_endpoint_.pop_back();
  if (!options_.clock) options_.clock = SystemClock::Shared();
  if (!options_.cloud_public_key) options_.cloud_public_key = CurrentCloudSettings().public_key;
  jwt_ = std::make_shared<JWTManager>(options_.clock);
}

std::shared_ptr<Manager> NewManager(std::filesystem::path data_dir, std::string cloud_endpoint,
                                    ManagerOptions options) {
  return std::make_shared<Manager>(std::move(data_dir), std::move(cloud_endpoint),
                                   std::move(options));
}

Result<storage::AccountCredentials> Manager::Credentials() const {
  if (!options_.credentials) return Fail(CredentialsMissing());
  return options_.credentials->Get();
}

Result<DeviceInfo> Manager::GetDeviceID() const {
  auto id = options_.machine_id ? options_.machine_id() : system::GetMachineID();
  if (!id) return Fail(id.error());
  return DeviceInfo{*id};
}

// Read and unprotected at every use: nothing of the key stays in memory between calls.
Result<std::string> Manager::DeviceKey() const {
  protect::DataProtector& protector =
      options_.protector != nullptr ? *options_.protector : protect::CurrentUser();
  return security::LoadOrCreateKey(data_dir_ / kDeviceKeyFileName, kDeviceKeySize, protector);
}

Result<std::string> Manager::DevicePublicKey() const {
  NV_ASSIGN_OR_RETURN(std::string key, DeviceKey());
  NV_ASSIGN_OR_RETURN(std::string pub, X25519PublicKey(key));
  return Base64Encode(pub, Padding::kPadded);
}

Result<std::string> Manager::deviceSharedKey(std::string_view peer_public_key) const {
  NV_ASSIGN_OR_RETURN(std::string key, DeviceKey());
  auto peer = Base64Decode(peer_public_key, Padding::kPadded);
  if (!peer) return Failf("invalid peer public key: illegal base64 data");
  if (peer->size() != kX25519KeySize) {
    return Failf("invalid peer public key: must be {} bytes, got {}", kX25519KeySize, peer->size());
  }
  auto agreed = X25519Agreement(key, *peer);
  if (!agreed) return Fail(Wrap("failed to compute shared key", agreed.error()));
  return Sha256(*agreed);
}

Result<std::string> Manager::SyncServerSharedKey() const {
  return deviceSharedKey(*options_.cloud_public_key);
}

Result<SignedRequest> Manager::SignServerRequest(std::string_view method, std::string_view path,
                                                 std::string_view account_id,
                                                 std::string_view installation_id,
                                                 std::string_view body) const {
  if (account_id.empty() || installation_id.empty()) return Fail(CredentialsMissing());
  NV_ASSIGN_OR_RETURN(std::string key, SyncServerSharedKey());
  SignedRequest out;
  out.Timestamp = std::to_string(UnixSeconds(options_.clock->Now()));
  out.Signature = CloudRequestSignature(key, method, path, account_id, installation_id,
                                        out.Timestamp, body);
  return out;
}

Status Manager::CheckPairingProof(const HandshakePayload& payload) const {
  auto creds = Credentials();
  // Without its own API key this server can verify no one.
  if (!creds ||
      !ConstantTimeEqual(PairingRequestProof(creds->APIKey, payload), payload.PairingProof)) {
    return Fail(MakeError(std::string(kInvalidPairingProofText)));
  }
  return Ok();
}

Result<HandshakeReply> Manager::HandleIncomingHandshake(const HandshakePayload& payload,
                                                        std::string_view certificate_der) const {
  auto shared = deviceSharedKey(payload.Account.DevicePublicKey);
  if (!shared) return Fail(Wrap("failed to derive shared key", shared.error()));
  NV_ASSIGN_OR_RETURN(std::string token, jwt_->GenerateToken(payload.Account.AccountID,
                                                             payload.Account.InstallationID));
  HandshakeTokenPayload sealed_payload{std::move(token), kHandshakeTokenLifetime,
                                       payload.Account.AccountID, payload.Account.InstallationID};
  std::string json = jsonrec::ToJson(sealed_payload).dump();
  auto sealed = security::EncryptBytes(*shared, json);
  if (!sealed) return Fail(Wrap("failed to encrypt handshake token", sealed.error()));

  NV_ASSIGN_OR_RETURN(storage::AccountCredentials creds, Credentials());
  HandshakeReply reply;
  reply.Account.AccountID = creds.AccountID;
  reply.Account.InstallationID = creds.InstallationID;
  NV_ASSIGN_OR_RETURN(reply.Account.DevicePublicKey, DevicePublicKey());
  reply.EncryptedToken = Base64Encode(*sealed, Padding::kPadded);
  reply.PairingProof = PairingReplyProof(creds.APIKey, payload.Nonce, reply, certificate_der);
  return reply;
}

Result<HandshakeTokenPayload> Manager::PerformHandshake(const std::string& address) const {
  NV_ASSIGN_OR_RETURN(storage::AccountCredentials creds, Credentials());
  HandshakePayload payload;
  payload.Account.AccountID = creds.AccountID;
  payload.Account.InstallationID = creds.InstallationID;
  NV_ASSIGN_OR_RETURN(payload.Account.DevicePublicKey, DevicePublicKey());
  // RandomHex aborts the process rather than hand out predictable bytes, so the nonce
  // cannot fail here.
  payload.Nonce = RandomHex(16);
  payload.Timestamp = UnixSeconds(options_.clock->Now());
  payload.PairingProof = PairingRequestProof(creds.APIKey, payload);

  if (!options_.transport) return Failf("handshake request failed: no network client");
  auto answer = options_.transport->PostJSON(fmt::format("https://{}/api/v1/handshake", address),
                                             jsonrec::ToJson(payload));
  if (!answer) return Fail(Wrap("handshake request failed", answer.error()));
  if (answer->Status >= 300) return Failf("handshake rejected: {}", answer->Error);
  if (!answer->Data) return Failf("failed to read handshake response: the answer holds no data");
  auto reply = jsonrec::FromJson<HandshakeReply>(*answer->Data);
  if (!reply) return Fail(Wrap("failed to parse handshake response", reply.error()));
  if (reply->Account.AccountID != creds.AccountID) {
    return Failf("server belongs to a different account");
  }
  // The proof covers the certificate this connection was shown, so a server that does not
  // know the clinic's API key cannot pass one off, and nothing it sent is used before.
  if (!ConstantTimeEqual(
          PairingReplyProof(creds.APIKey, payload.Nonce, *reply, answer->CertificateDER),
          reply->PairingProof)) {
    return Fail(MakeError(std::string(kServerNotOfClinicText)));
  }
  auto shared = deviceSharedKey(reply->Account.DevicePublicKey);
  if (!shared) return Fail(Wrap("failed to derive shared key", shared.error()));
  auto sealed = Base64Decode(reply->EncryptedToken, Padding::kPadded);
  if (!sealed) return Failf("invalid handshake token encoding: illegal base64 data");
  auto opened = security::DecryptBytes(*shared, *sealed);
  if (!opened) return Fail(Wrap("failed to decrypt handshake response", opened.error()));
  auto token = jsonrec::ParseJson<HandshakeTokenPayload>(*opened);
  if (!token) return Fail(Wrap("failed to parse handshake token", token.error()));

  auto recorded = options_.transport->RecordCertificate(address, answer->CertificateDER);
  if (!recorded) return Fail(Wrap("failed to record the server's certificate", recorded.error()));
  return *token;
}

}  // namespace norvessa::deviceauth
