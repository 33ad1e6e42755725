#pragma once

// The station's settings (storage.json) and secrets (secrets.enc, each value sealed under
// the store key kept protected in .encryption_key). Every call reads the files from disk;
// nothing is cached, and every write replaces a file atomically. A file that does not
// decode fails every call that reads it, writes included, with "settings file <path> is
// damaged: <cause>" (or "secrets file"), logged once; it is never overwritten.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/protect/protect.h"

namespace norvessa::storage {

inline constexpr std::string_view kSettingsFileName = "storage.json";
inline constexpr std::string_view kSecretsFileName = "secrets.enc";
inline constexpr std::string_view kKeyFileName = ".encryption_key";

// What a reader of the station's secrets needs (the notification scanner reads the
// station's role through it).
class SecretReader {
 public:
  virtual ~SecretReader() = default;
  virtual Result<std::string> GetSecret(std::string_view name) = 0;
};

class StorageService : public SecretReader {
 public:
  // Setting values are any JSON value; objects come back with their members in name order.
  Status SetStorage(std::string_view key, const Json& value);
  // No value and no error when the key is absent (a stored null is a value).
  Result<std::optional<Json>> GetStorage(std::string_view key);
  Result<std::string> GetStorageString(std::string_view key);
  Result<bool> GetStorageBool(std::string_view key);
  Result<std::int64_t> GetStorageInt(std::string_view key);
  Status DeleteStorage(std::string_view key);
  Result<bool> StorageHas(std::string_view key);
  Result<Json> StorageGetAll();
  // Writes an empty object. A damaged file is first moved aside as
  // "storage.json.damaged-<UTC time>": clearing is how a person resets it, and what it held
  // stays for whoever can mend it. ClearSecrets does the same for secrets.enc.
  Status StorageClear();

  Status SetSecret(std::string_view name, std::string_view value);
  Result<std::string> GetSecret(std::string_view name) override;
  Status DeleteSecret(std::string_view name);
  Result<bool> HasSecret(std::string_view name);
  Result<std::vector<std::string>> GetAllSecrets();
  Status ClearSecrets();

  // Lower-case hex SHA-256 of the text; touches no file.
  std::string GenerateKeyHash(std::string_view text) const;

  const std::filesystem::path& storage_path() const { return storage_path_; }
  const std::filesystem::path& secrets_path() const { return secrets_path_; }

 private:
  friend Result<std::unique_ptr<StorageService>> NewStorageService(const std::filesystem::path&,
                                                                   protect::DataProtector&);
  StorageService(std::filesystem::path folder, std::string key);

  std::filesystem::path storage_path_;
  std::filesystem::path secrets_path_;
  std::string encryption_key_;  // the plain 32-byte store key, for the object's life
  std::shared_mutex mu_;        // over both files
  // Whether the damage of each file has been logged since it was last read sound.
  std::atomic<bool> settings_damage_logged_{false};
  std::atomic<bool> secrets_damage_logged_{false};
};

// `folder` is the store's own folder (`storage` inside the data directory); it is created,
// 0700, when missing.
Result<std::unique_ptr<StorageService>> NewStorageService(
    const std::filesystem::path& folder,
    protect::DataProtector& protector = protect::CurrentUser());

}  // namespace norvessa::storage
