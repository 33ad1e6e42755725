/*
 * Encrypts small secrets with AES-256-GCM under a master key kept in a file in the user's
 * configuration folder. Protecting fetches or creates that key and seals the text; unprotecting
 * checks the length, reads the key without ever creating one, and opens the blob. The key is read
 * from disk on each call, so instances share state through the file alone. A process-wide
 * protector looks up the folder and effective user id per call, and a fake one works in memory
 * behind a mutex.
 */
#include "core/protect/protect.h"

#include <openssl/evp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/base/files.h"
#include "core/base/random.h"

namespace norvessa::protect {
namespace fs = std::filesystem;

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// 1 + 12 + 16 = 29 bytes, the size of a sealed empty text. Whatever a blob has beyond that is
// ciphertext.
constexpr size_t kMinBlob = 1 + kNonceSize + kTagSize;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* U(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* U(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// For uid 1000 the text ends in "v1:uid=1000". It is authenticated but not stored in the blob, so
// both sides must build it identically; changing the format makes existing blobs fail to open.
std::string AssociatedData(uid_t uid) {
  return fmt::format("norvessa-protect:v{}:uid={}", static_cast<int>(kBlobVersion), uid);
}

// Allocates the whole blob first and fills it in place. The key must be 32 bytes, since the cipher
// reads that many from a bare pointer; MasterKey checks this for its callers.
Result<std::string> Seal(std::string_view key, std::string_view aad, std::string_view plain) {
  std::string out(1 + kNonceSize + plain.size() + kTagSize, '\0');
  out[0] = static_cast<char>(kBlobVersion);
  // GCM must not see the same nonce twice under one key, so each call draws a new one.
  RandomBytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data() + 1), kNonceSize));
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  unsigned char* nonce = U(out) + 1;
  unsigned char* ct = nonce + kNonceSize;
  // The order is fixed: key and nonce, then associated data (no output buffer), then the text,
  // then the final step, after which the tag can be read. GCM keeps the length, so the tag goes
  // right behind the text; an empty text skips its step and still gets a tag.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, U(aad), static_cast<int>(aad.size())) != 1 ||
      (!plain.empty() &&
       EVP_EncryptUpdate(ctx.get(), ct, &len, U(plain), static_cast<int>(plain.size())) != 1) ||
      EVP_EncryptFinal_ex(ctx.get(), ct + plain.size(), &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, ct + plain.size()) != 1) {
    return Fail(MakeError("cipher failure while sealing"));
  }
  return out;
}

// Reverses Seal. A 35-byte blob holds 35 - 29 = 6 bytes of text: the nonce is at 1 to 12, the
// ciphertext at 13 to 18 and the tag at 19 to 34.
Result<std::string> Open(std::string_view key, std::string_view aad, std::string_view blob) {
  if (blob.size() < kMinBlob) {
    return Fail(MakeError(fmt::format("protected data is too short ({} bytes)", blob.size()),
                          ErrorKind::kInvalidInput));
  }
  if (static_cast<unsigned char>(blob[0]) != kBlobVersion) {
    return Fail(MakeError(
        fmt::format("unsupported protected data version {}", static_cast<unsigned char>(blob[0])),
        ErrorKind::kInvalidInput));
  }
  std::string_view nonce = blob.substr(1, kNonceSize);
  std::string_view ct = blob.substr(1 + kNonceSize, blob.size() - kMinBlob);
  // Copied because the control call takes a pointer to writable memory.
  std::string tag(blob.substr(blob.size() - kTagSize));
  std::string plain(ct.size(), '\0');
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key), U(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, U(aad), static_cast<int>(aad.size())) != 1 ||
      (!ct.empty() &&
       EVP_DecryptUpdate(ctx.get(), U(plain), &len, U(ct), static_cast<int>(ct.size())) != 1) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, U(tag)) != 1) {
    return Fail(MakeError("cipher failure while opening"));
  }
  // The tag is compared here, and the decrypted bytes must not be used before it matches. A wrong
  // key, another uid and damage all look the same at this point, hence the broad message.
  if (EVP_DecryptFinal_ex(ctx.get(), U(plain) + ct.size(), &len) != 1) {
    return Fail(
        MakeError("the data was protected for another user or another master key, or is damaged",
                  ErrorKind::kInvalidInput));
  }
  return plain;
}

}  // namespace

UserKeyProtector::UserKeyProtector(fs::path config_dir, uid_t uid)
    : config_dir_(std::move(config_dir)), uid_(uid) {}

// Returns the key from the file, or makes one when the file is missing and `create` is set. Other
// read errors are returned as they are, so an unreadable key is not taken for a missing one.
Result<std::string> UserKeyProtector::MasterKey(bool create) {
  fs::path path = config_dir_ / kMasterKeyFileName;
  auto existing = ReadFile(path);
  if (!existing) {
    if (IsNotFound(existing.error()) && !create) {
      return Fail(MakeError("this user has no protection key, so the data was protected elsewhere",
                            ErrorKind::kNotFound));
    }
    if (!IsNotFound(existing.error())) {
      return Fail(Wrap("failed to read the user's protection key", existing.error()));
    }
    auto dir = EnsureDir(config_dir_, 0700);
    if (!dir) return Fail(Wrap("failed to create the user's configuration folder", dir.error()));
    std::string key = RandomBytes(kKeySize);
    auto created = CreateFileOnce(path, key, 0600);
    if (!created) return Fail(Wrap("failed to save the user's protection key", created.error()));
    if (*created) return key;
    // Another process or thread created it first: its key is the one.
    existing = ReadFile(path);
    if (!existing) return Fail(Wrap("failed to read the user's protection key", existing.error()));
  }
  // Applies to a key read at once and to one another process made first. A file of the wrong size
  // is reported and left alone, since a new key could not open blobs sealed under the old one.
  if (existing->size() != kKeySize) {
    return Fail(MakeError(fmt::format("the user's protection key {} is damaged ({} bytes)",
                                      path.string(), existing->size())));
  }
  return std::move(*existing);
}

Result<std::string> UserKeyProtector::Protect(std::string_view plain) {
  NV_ASSIGN_OR_RETURN(std::string key, MasterKey(/*create=*/true));
  return Seal(key, AssociatedData(uid_), plain);
}

Result<std::string> UserKeyProtector::Unprotect(std::string_view blob) {
  // Checked before the key file is read, so the error names the blob, not the key.
  if (blob.size() < kMinBlob) return Open({}, {}, blob);
  // A key made now could not open a blob that already exists, so a missing file is an error here.
  NV_ASSIGN_OR_RETURN(std::string key, MasterKey(/*create=*/false));
  return Open(key, AssociatedData(uid_), blob);
}

Result<fs::path> UserConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "norvessa";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home) / ".config" / "norvessa";
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit; 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // getpwuid_r returns 0 even when there is no such user, so `found` is tested too. The folder
  // name points into `buf` and is copied into the path before the buffer goes away.
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir) / ".config" / "norvessa";
  }
  return Fail(MakeError("cannot locate the user's configuration folder"));
}

namespace {

class CurrentUserProtector : public DataProtector {
 public:
  Result<std::string> Protect(std::string_view plain) override {
    NV_ASSIGN_OR_RETURN(fs::path dir, UserConfigDir());
    return UserKeyProtector(dir, ::geteuid()).Protect(plain);
  }
  Result<std::string> Unprotect(std::string_view blob) override {
    NV_ASSIGN_OR_RETURN(fs::path dir, UserConfigDir());
    return UserKeyProtector(dir, ::geteuid()).Unprotect(blob);
  }
};

constexpr std::string_view kFakeMark = "fake-protected:";

}  // namespace

DataProtector& CurrentUser() {
  // Built on first use, which C++ makes thread-safe. The object has no fields, so concurrent
  // callers share nothing through it.
  static CurrentUserProtector protector;
  return protector;
}

// The call is counted before the failure switch is looked at, so failed calls count too. XOR with
// 0x5a undoes itself: 'a' (0x61) becomes 0x3b, and the same step in Unprotect gives 0x61 back.
Result<std::string> FakeProtector::Protect(std::string_view plain) {
  std::lock_guard lock(mu_);
  ++protect_calls_;
  if (fail_protect_) return Fail(MakeError("fake protection failure"));
  std::string out(kFakeMark);
  for (char c : plain) out.push_back(static_cast<char>(c ^ 0x5a));
  return out;
}

Result<std::string> FakeProtector::Unprotect(std::string_view blob) {
  std::lock_guard lock(mu_);
  if (fail_unprotect_) return Fail(MakeError("fake unprotection failure"));
  if (!blob.starts_with(kFakeMark)) return Fail(MakeError("not a fake-protected blob"));
  std::string out;
  for (char c : blob.substr(kFakeMark.size())) out.push_back(static_cast<char>(c ^ 0x5a));
  return out;
}

}  // namespace norvessa::protect
