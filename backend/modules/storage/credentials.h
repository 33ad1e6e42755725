#pragma once

// The clinic's account credentials on this station: the account id and API key entered at
// set-up, and the station's installation id, drawn the first time anything needs it and
// kept. Every caller (pairing, cloud request signatures, crash reports, log submission,
// update check, sync, support) reads them through one provider.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "modules/storage/storage.h"

namespace norvessa::storage {

// Secrets-store keys.
inline constexpr std::string_view kAccountIdSecret = "account_id";
inline constexpr std::string_view kApiKeySecret = "api_key";
inline constexpr std::string_view kInstallationIdSecret = "installation_id";

inline constexpr std::string_view kCredentialsMissingText = "account credentials are missing";
inline constexpr std::string_view kCredentialsRequiredText =
    "account id and API key are both required";

struct AccountCredentials {
  std::string AccountID;
  std::string APIKey;
  std::string InstallationID;

  NV_JSON_FIELDS(AccountCredentials, NV_FIELD("account_id", AccountID), NV_FIELD("api_key", APIKey),
                 NV_FIELD("installation_id", InstallationID))
};

bool IsCredentialsMissing(const Error& e);

class CredentialsProvider {
 public:
  explicit CredentialsProvider(std::shared_ptr<StorageService> store);

  // All three values. A missing account id or API key fails with kCredentialsMissingText
  // (kind kNotFound); the installation id is drawn and kept when there is none yet.
  Result<AccountCredentials> Get();
  // The station's installation id, drawn (UUID v7) and kept on first use.
  Result<std::string> InstallationID();
  // Whether the account id and the API key are both present, so set-up can ask again.
  Result<bool> HasAccountCredentials();
  // What the set-up form enters. Both values are trimmed and must be non-empty; the
  // installation id is not touched.
  Status SetAccountCredentials(std::string_view account_id, std::string_view api_key);
  // What SetAccountCredentials would keep, with the installation id, kept nowhere: the
  // credentials a check signs with before they are saved.
  Result<AccountCredentials> Candidate(std::string_view account_id, std::string_view api_key);

 private:
  Result<std::string> InstallationIDLocked();

  std::shared_ptr<StorageService> store_;
  std::mutex mu_;  // one draw of the installation id per process
};

}  // namespace norvessa::storage
