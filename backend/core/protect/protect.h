#pragma once

// Protection of small secrets (key files) for the current user. Blobs are bound to the
// user, not to the machine: another user, or the same folder under another master key,
// cannot open them.

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace norvessa::protect {

class DataProtector {
 public:
  virtual ~DataProtector() = default;
  virtual Result<std::string> Protect(std::string_view plain) = 0;
  virtual Result<std::string> Unprotect(std::string_view blob) = 0;
};

// Blob layout: version byte, 12-byte nonce, AES-256-GCM ciphertext, 16-byte tag. The
// associated data names the format version and the user id, so a blob sealed for one
// user fails to open for another even if both could read the same master key.
inline constexpr unsigned char kBlobVersion = 1;
inline constexpr std::string_view kMasterKeyFileName = "protection.key";

// The Linux protector: a 32-byte master key in `config_dir` (a 0700 folder, the key file
// 0600), created on first use, race-free, so concurrent first uses agree on one key.
class UserKeyProtector : public DataProtector {
 public:
  UserKeyProtector(std::filesystem::path config_dir, uid_t uid);
  Result<std::string> Protect(std::string_view plain) override;
  Result<std::string> Unprotect(std::string_view blob) override;

  const std::filesystem::path& config_dir() const { return config_dir_; }

 private:
  Result<std::string> MasterKey(bool create);

  std::filesystem::path config_dir_;
  uid_t uid_;
};

// `$XDG_CONFIG_HOME/norvessa` (an absolute XDG_CONFIG_HOME only), else `$HOME/.config/norvessa`,
// else the account's home folder from the password database.
Result<std::filesystem::path> UserConfigDir();

// The protector of the current user. The folder is looked up on every call, so a change of
// HOME or XDG_CONFIG_HOME (tests) takes effect at once.
DataProtector& CurrentUser();

// A stand-in for tests: a reversible marking that opens only its own blobs, with switches
// that make either direction fail.
class FakeProtector : public DataProtector {
 public:
  Result<std::string> Protect(std::string_view plain) override;
  Result<std::string> Unprotect(std::string_view blob) override;

  void set_fail_protect(bool v) {
    std::lock_guard lock(mu_);
    fail_protect_ = v;
  }
  void set_fail_unprotect(bool v) {
    std::lock_guard lock(mu_);
    fail_unprotect_ = v;
  }
  int protect_calls() {
    std::lock_guard lock(mu_);
    return protect_calls_;
  }

 private:
  std::mutex mu_;
  bool fail_protect_ = false;
  bool fail_unprotect_ = false;
  int protect_calls_ = 0;
};

}  // namespace norvessa::protect
