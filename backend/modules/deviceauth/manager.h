#pragma once

// The station's device identity: a persistent X25519 key (protected for the current user,
// made on first use), the machine identifier, the keys shared with a paired peer and with
// the cloud service, both sides of station pairing and the cloud request signature.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/json_record.h"
#include "modules/deviceauth/jwt_manager.h"
#include "modules/storage/credentials.h"
#include "core/protect/protect.h"

namespace norvessa::deviceauth {

inline constexpr std::string_view kDeviceKeyFileName = ".device_private_key";
inline constexpr std::size_t kDeviceKeySize = 32;
inline constexpr std::int64_t kHandshakeTokenLifetime = 86400;
inline constexpr std::string_view kPairingKeyLabel = "norvessa-pairing-v1";

inline constexpr std::string_view kInvalidPairingProofText = "invalid pairing proof";
inline constexpr std::string_view kServerNotOfClinicText =
    "server could not prove it belongs to this clinic";

struct DeviceInfo {
  std::string MachineID;
  NV_JSON_FIELDS(DeviceInfo, NV_FIELD("machine_id", MachineID))
};

// Who speaks in a pairing message.
struct AccountObject {
  std::string AccountID;
  std::string InstallationID;
  std::string DevicePublicKey;  // standard padded base64 of 32 bytes
  NV_JSON_FIELDS(AccountObject, NV_FIELD("account_id", AccountID),
                 NV_FIELD("installation_id", InstallationID),
                 NV_FIELD("device_public_key", DevicePublicKey))
};

// Station to server.
struct HandshakePayload {
  AccountObject Account;
  std::string Nonce;  // 32 lower-case hex digits
  std::int64_t Timestamp = 0;
  std::string PairingProof;
  NV_JSON_FIELDS(HandshakePayload, NV_FIELD("account", Account), NV_FIELD("nonce", Nonce),
                 NV_FIELD("timestamp", Timestamp), NV_FIELD("pairing_proof", PairingProof))
};

// Server to station, in the `data` of the answer.
struct HandshakeReply {
  AccountObject Account;
  std::string EncryptedToken;  // standard padded base64 of the sealed HandshakeTokenPayload
  std::string PairingProof;
  NV_JSON_FIELDS(HandshakeReply, NV_FIELD("account", Account),
                 NV_FIELD("encrypted_token", EncryptedToken),
                 NV_FIELD("pairing_proof", PairingProof))
};

// Sealed inside the reply under the pairing key.
struct HandshakeTokenPayload {
  std::string Token;
  std::int64_t ExpiresIn = 0;
  std::string AccountID;
  std::string InstallationID;
  NV_JSON_FIELDS(HandshakeTokenPayload, NV_FIELD("token", Token), NV_FIELD("expires_in", ExpiresIn),
                 NV_FIELD("account_id", AccountID), NV_FIELD("installation_id", InstallationID))
};

struct SignedRequest {
  std::string Timestamp;  // decimal Unix seconds
  std::string Signature;  // 64 lower-case hex digits
};

// What the station's side of pairing needs of the network.
struct PairingAnswer {
  long Status = 0;
  std::string Error;           // the server's `error`
  std::optional<Json> Data;    // the server's `data`, absent when it sent none
  std::string CertificateDER;  // the leaf certificate the server presented
};

class PairingTransport {
 public:
  virtual ~PairingTransport() = default;
  // POSTs the JSON text to `url` (an allowed destination only), accepting whatever
  // certificate the server presents and handing it back: the reply's proof decides. An
  // error means no answer was read.
  virtual Result<PairingAnswer> PostJSON(const std::string& url, const Json& body) = 0;
  // Records, or replaces, the certificate every later connection to `address` must show.
  virtual Status RecordCertificate(const std::string& address, std::string_view der) = 0;
};

struct ManagerOptions {
  std::shared_ptr<storage::CredentialsProvider> credentials;  // null: none on this station
  std::shared_ptr<PairingTransport> transport;                // null: this side cannot pair
  protect::DataProtector* protector = nullptr;                // null: the current user's
  std::shared_ptr<const Clock> clock = SystemClock::Shared();
  std::optional<std::string> cloud_public_key;      // absent: the build setting
  std::function<Result<std::string>()> machine_id;  // absent: the machine's identifier
};

class Manager {
 public:
  Manager(std::filesystem::path data_dir, std::string cloud_endpoint, ManagerOptions options);

  Result<DeviceInfo> GetDeviceID() const;
  Result<std::string> DevicePublicKey() const;
  // SHA-256 of the X25519 agreement with the cloud service's public key.
  Result<std::string> SyncServerSharedKey() const;

  // Station side: pairs with the clinic server at `address` (host and port).
  Result<HandshakeTokenPayload> PerformHandshake(const std::string& address) const;
  // Server side: the reply to a checked payload; `certificate_der` is the certificate this
  // server presents, which the reply's proof covers.
  Result<HandshakeReply> HandleIncomingHandshake(const HandshakePayload& payload,
                                                 std::string_view certificate_der) const;
  // Server side: the payload's proof against this clinic's API key (kInvalidPairingProofText).
  Status CheckPairingProof(const HandshakePayload& payload) const;

  Result<Claims> ValidateToken(std::string_view token) const { return jwt_->ValidateToken(token); }

  Result<SignedRequest> SignServerRequest(std::string_view method, std::string_view path,
                                          std::string_view account_id,
                                          std::string_view installation_id,
                                          std::string_view body) const;

  const std::shared_ptr<JWTManager>& jwt() const { return jwt_; }
  // The account credentials of this station; fails "account credentials are missing".
  Result<storage::AccountCredentials> Credentials() const;
  const std::shared_ptr<storage::CredentialsProvider>& credentials_provider() const {
    return options_.credentials;
  }
  const std::string& cloud_endpoint() const { return cloud_endpoint_; }
  // What the device's timestamps are read from.
  const std::shared_ptr<const Clock>& clock() const { return options_.clock; }
  const std::filesystem::path& data_dir() const { return data_dir_; }

 private:
  Result<std::string> DeviceKey() const;
  // The 32-byte key shared with the holder of `peer_public_key` (standard base64).
  Result<std::string> deviceSharedKey(std::string_view peer_public_key) const;

  std::filesystem::path data_dir_;
  std::string cloud_endpoint_;
  ManagerOptions options_;
  std::shared_ptr<JWTManager> jwt_;
};

// Keeps the folder and the endpoint (trailing "/" removed) and draws a fresh token secret.
std::shared_ptr<Manager> NewManager(std::filesystem::path data_dir, std::string cloud_endpoint,
                                    ManagerOptions options = {});

// The pairing proofs both sides compute from the clinic's API key. Hex digests of the
// SHA-256 of `certificate_der` are what the reply's proof covers.
std::string PairingRequestProof(std::string_view api_key, const HandshakePayload& payload);
std::string PairingReplyProof(std::string_view api_key, std::string_view nonce,
                              const HandshakeReply& reply, std::string_view certificate_der);

}  // namespace norvessa::deviceauth
