/*
 * Reads and writes the account id, API key and installation id through the secrets store, treating
 * an empty secret as absent. Account values are trimmed and checked before anything is stored. The
 * installation id is created on demand under a mutex, so concurrent callers of one provider get
 * the same id.
 */
#include "modules/storage/credentials.h"

#include "core/base/random.h"

namespace norvessa::storage {
namespace {

std::string_view Trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  auto begin = s.find_first_not_of(kSpace);
  // Blank input has to stop here, as substr would throw on npos. For "  ab " begin is 2 and end is
  // 3, giving length 2.
  if (begin == std::string_view::npos) return {};
  auto end = s.find_last_not_of(kSpace);
  return s.substr(begin, end - begin + 1);
}

Error Required() {
  return MakeError(std::string(kCredentialsRequiredText), ErrorKind::kInvalidInput);
}

Error Missing() { return MakeError(std::string(kCredentialsMissingText), ErrorKind::kNotFound); }

}  // namespace

// Compares the text, not the kind, so other kNotFound errors do not match.
bool IsCredentialsMissing(const Error& e) { return e.message == kCredentialsMissingText; }

CredentialsProvider::CredentialsProvider(std::shared_ptr<StorageService> store)
    : store_(std::move(store)) {}

Result<AccountCredentials> CredentialsProvider::Get() {
  AccountCredentials c;
  NV_ASSIGN_OR_RETURN(c.AccountID, store_->GetSecret(kAccountIdSecret));
  NV_ASSIGN_OR_RETURN(c.APIKey, store_->GetSecret(kApiKeySecret));
  if (c.AccountID.empty() || c.APIKey.empty()) return Fail(Missing());
  // Comes last, so a station without an account draws no id here.
  NV_ASSIGN_OR_RETURN(c.InstallationID, InstallationID());
  return c;
}

Result<std::string> CredentialsProvider::InstallationID() {
  std::lock_guard lock(mu_);
  return InstallationIDLocked();
}

// Call with mu_ held; std::mutex cannot be locked again by its owner.
Result<std::string> CredentialsProvider::InstallationIDLocked() {
  NV_ASSIGN_OR_RETURN(std::string id, store_->GetSecret(kInstallationIdSecret));
  if (!id.empty()) return id;
  id = NewUuidV7();
  // An id that could not be saved is not handed out; the error is returned instead.
  NV_RETURN_IF_ERROR(store_->SetSecret(kInstallationIdSecret, id));
  return id;
}

Result<bool> CredentialsProvider::HasAccountCredentials() {
  NV_ASSIGN_OR_RETURN(std::string account_id, store_->GetSecret(kAccountIdSecret));
  NV_ASSIGN_OR_RETURN(std::string api_key, store_->GetSecret(kApiKeySecret));
  return !account_id.empty() && !api_key.empty();
}

Status CredentialsProvider::SetAccountCredentials(std::string_view account_id,
                                                  std::string_view api_key) {
  account_id = Trim(account_id);
  api_key = Trim(api_key);
  if (account_id.empty() || api_key.empty()) return Fail(Required());
  std::lock_guard lock(mu_);
  NV_RETURN_IF_ERROR(store_->SetSecret(kAccountIdSecret, account_id));
  return store_->SetSecret(kApiKeySecret, api_key);
}

Result<AccountCredentials> CredentialsProvider::Candidate(std::string_view account_id,
                                                          std::string_view api_key) {
  account_id = Trim(account_id);
  api_key = Trim(api_key);
  if (account_id.empty() || api_key.empty()) return Fail(Required());
  // Runs after the input check, so rejected input draws no id.
  NV_ASSIGN_OR_RETURN(std::string installation_id, InstallationID());
  return AccountCredentials{std::string(account_id), std::string(api_key),
                            std::move(installation_id)};
}

}  // namespace norvessa::storage
