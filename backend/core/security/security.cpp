/*
 * Provides AES-GCM encryption, key files protected for the user, a derived wrapping key, and
 * Argon2id password hashes. A key file is read and unprotected, or a random key is protected and
 * saved when there is none yet. Password hashes are written as one "$"-separated text holding
 * parameters, salt and key; verifying takes that text apart, runs Argon2id again with the same
 * settings and compares. Failures come back as Result errors, and a wrong password is an ordinary
 * false.
 */
#include "core/security/security.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/base/files.h"
#include "core/base/random.h"
#include "core/security/base64.h"

namespace norvessa::security {
namespace fs = std::filesystem;

namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* U(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* U(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// The key length alone picks the cipher, so 16, 24 or 32 bytes give AES-128, AES-192 or AES-256.
// Other sizes stop here, before OpenSSL reads a fixed number of bytes from the key pointer.
Result<const EVP_CIPHER*> CipherFor(std::string_view key) {
  switch (key.size()) {
    case 16:
      return EVP_aes_128_gcm();
    case 24:
      return EVP_aes_192_gcm();
    case 32:
      return EVP_aes_256_gcm();
    default:
      return Fail(
          MakeError(fmt::format("invalid key size {}", key.size()), ErrorKind::kInvalidInput));
  }
}

Error CipherError(std::string_view what) { return MakeError(fmt::format("cipher: {}", what)); }

// Callers recognize this error by its text through IsInvalidHashFormat, so it must keep exactly
// that message.
Error InvalidFormat() {
  return MakeError(std::string(kInvalidHashFormatText), ErrorKind::kInvalidInput);
}

// One "%d" of a scanf-style pattern for an unsigned number: leading blanks skipped, a run
// of digits (an underscore inside the run spoils it), at most `max`.
std::optional<std::uint64_t> ScanUnsigned(std::string_view& s, std::uint64_t max) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  size_t n = 0;
  while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '_')) ++n;
  if (n == 0) return std::nullopt;
  std::uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '_') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
    // Tested after each digit, so `v` is at most `max` before the next multiplication and cannot
    // wrap in 64 bits. With a limit of 4294967295, "4294967296" is refused at its last digit.
    if (v > max) return std::nullopt;
  }
  s.remove_prefix(n);
  return v;
}

// Moves `s` forward only on a match, so the caller goes on reading right behind the literal.
bool ScanLiteral(std::string_view& s, std::string_view lit) {
  if (!s.starts_with(lit)) return false;
  s.remove_prefix(lit.size());
  return true;
}

struct ArgonParams {
  std::uint32_t memory = 0;
  std::uint32_t time = 0;
  std::uint32_t parallelism = 0;
};

// "m=%d,t=%d,p=%d"; like scanf, text after the last number is not examined.
std::optional<ArgonParams> ScanParams(std::string_view s) {
  ArgonParams p;
  if (!ScanLiteral(s, "m=")) return std::nullopt;
  auto m = ScanUnsigned(s, UINT32_MAX);
  if (!m || !ScanLiteral(s, ",t=")) return std::nullopt;
  auto t = ScanUnsigned(s, UINT32_MAX);
  if (!t || !ScanLiteral(s, ",p=")) return std::nullopt;
  // Parallelism is held to 255 and the other two to 32 bits, which makes the narrowing casts below
  // lossless.
  auto par = ScanUnsigned(s, UINT8_MAX);
  if (!par) return std::nullopt;
  p.memory = static_cast<std::uint32_t>(*m);
  p.time = static_cast<std::uint32_t>(*t);
  p.parallelism = static_cast<std::uint32_t>(*par);
  return p;
}

// Keeps empty parts, including the one before a leading "$": "$a$b" gives "", "a" and "b". The
// parts are views into `s` and must not outlive its text.
std::vector<std::string_view> SplitDollar(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find('$', start);
    if (pos == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

}  // namespace

Result<std::string> Protect(std::string_view plain, protect::DataProtector& protector) {
  auto r = protector.Protect(plain);
  if (!r) return Fail(Wrap("failed to protect data for this user", r.error()));
  return r;
}

Result<std::string> Unprotect(std::string_view blob, protect::DataProtector& protector) {
  auto r = protector.Unprotect(blob);
  if (!r) return Fail(Wrap("failed to unprotect data for this user", r.error()));
  return r;
}

// Returns nonce, ciphertext and tag in one string. Unlike the blobs of the user protector, it has
// no version byte and no associated data, so the two formats cannot be mixed.
Result<std::string> EncryptBytes(std::string_view key, std::string_view plaintext) {
  NV_ASSIGN_OR_RETURN(const EVP_CIPHER* cipher, CipherFor(key));
  // OpenSSL takes lengths as int. The bound leaves room for nonce and tag, so the whole output
  // also stays within INT32_MAX.
  if (plaintext.size() > static_cast<size_t>(INT32_MAX) - kNonceSize - kTagSize) {
    return Fail(CipherError("message too large"));
  }
  std::string out(kNonceSize + plaintext.size() + kTagSize, '\0');
  // A new random nonce per message, because repeating one under the same key breaks GCM. It sits
  // at the front of the output, and the cipher reads it from there.
  RandomBytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()), kNonceSize));
  unsigned char* ct = U(out) + kNonceSize;
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, U(key), U(out)) != 1 ||
      (!plaintext.empty() && EVP_EncryptUpdate(ctx.get(), ct, &len, U(plaintext),
                                               static_cast<int>(plaintext.size())) != 1) ||
      EVP_EncryptFinal_ex(ctx.get(), ct + plaintext.size(), &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, ct + plaintext.size()) != 1) {
    return Fail(CipherError("sealing failed"));
  }
  return out;
}

Result<std::string> DecryptBytes(std::string_view key, std::string_view sealed) {
  NV_ASSIGN_OR_RETURN(const EVP_CIPHER* cipher, CipherFor(key));
  if (sealed.size() < kNonceSize) {
    return Fail(MakeError("ciphertext is too short", ErrorKind::kInvalidInput));
  }
  // 12 to 27 bytes cannot hold a tag: they fail as any unauthentic input does.
  if (sealed.size() < kNonceSize + kTagSize) {
    return Fail(MakeError(std::string(kAuthFailedText), ErrorKind::kInvalidInput));
  }
  std::string_view nonce = sealed.substr(0, kNonceSize);
  // What lies between nonce and tag; 28 bytes of input leave it empty, which is a valid sealed
  // empty message.
  std::string_view ct = sealed.substr(kNonceSize, sealed.size() - kNonceSize - kTagSize);
  std::string tag(sealed.substr(sealed.size() - kTagSize));
  std::string plain(ct.size(), '\0');
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The expected tag has to be set before the final step below, which does the comparison.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, U(key), U(nonce)) != 1 ||
      (!ct.empty() &&
       EVP_DecryptUpdate(ctx.get(), U(plain), &len, U(ct), static_cast<int>(ct.size())) != 1) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, U(tag)) != 1) {
    return Fail(CipherError("opening failed"));
  }
  // Until this succeeds the bytes in `plain` are unauthenticated; on failure they are dropped and
  // only the error is returned.
  if (EVP_DecryptFinal_ex(ctx.get(), U(plain) + ct.size(), &len) != 1) {
    return Fail(MakeError(std::string(kAuthFailedText), ErrorKind::kInvalidInput));
  }
  return plain;
}

// Returns the unprotected key; the file holds only the protected form. When several callers start
// without a file, one creation wins and the others load that key, so all end up with the same one.
Result<std::string> LoadOrCreateKey(const fs::path& path, std::size_t size,
                                    protect::DataProtector& protector) {
  auto content = ReadFile(path);
  if (!content) {
    // Only a missing file leads to a new key. On any other read error a new key could lock out
    // data encrypted under the existing one.
    if (!IsNotFound(content.error())) return Fail(Wrap("failed to read key file", content.error()));
    std::string key = RandomBytes(size);
    auto blob = Protect(key, protector);
    if (!blob) return Fail(Wrap("failed to protect key", blob.error()));
    auto created = CreateFileOnce(path, *blob, 0600);
    if (!created) return Fail(Wrap("failed to save key", created.error()));
    if (*created) return key;
    // Someone else created it between our read and our link: use theirs.
    content = ReadFile(path);
    if (!content) return Fail(Wrap("failed to read key file", content.error()));
  }
  auto key = Unprotect(*content, protector);
  if (!key) return Fail(Wrap("failed to unprotect key", key.error()));
  return key;
}

// Hashes the three inputs, joined in this order, with SHA-256. The same inputs give the same 32
// bytes each time, so the key can be computed again instead of stored, and its length selects
// AES-256 in CipherFor. Changing the order or a label gives a different key.
std::string DeriveRecoveryWrapKey(std::string_view account_id, std::string_view api_key,
                                  std::string_view label) {
  std::string joined;
  joined.reserve(account_id.size() + api_key.size() + label.size());
  joined.append(account_id).append(api_key).append(label);
  std::string digest(SHA256_DIGEST_LENGTH, '\0');
  SHA256(U(joined), joined.size(), U(digest));
  return digest;
}

// Each call draws a new salt, so hashing one password twice gives two different texts, and they
// must be compared through VerifyPassword.
Result<std::string> HashPassword(std::string_view password) {
  std::string salt = RandomBytes(16);
  std::string key(32, '\0');
  int rc = argon2id_hash_raw(kArgonTime, kArgonMemoryKiB, kArgonParallelism, password.data(),
                             password.size(), salt.data(), salt.size(), key.data(), key.size());
  if (rc != ARGON2_OK) {
    return Fail(MakeError(fmt::format("failed to hash password: {}", argon2_error_message(rc))));
  }
  // Settings and salt travel with the hash, so a later change of the constants leaves older hashes
  // verifiable within the limits. Unpadded, the 16-byte salt takes 22 characters and the 32-byte
  // key 43.
  return fmt::format("$argon2id$v={}$m={},t={},p={}${}${}",
                     static_cast<unsigned>(ARGON2_VERSION_13), kArgonMemoryKiB, kArgonTime,
                     kArgonParallelism, Base64Encode(salt, Padding::kUnpadded),
                     Base64Encode(key, Padding::kUnpadded));
}

// True or false tells whether the password matches; an error means the stored text could not be
// used at all. Callers need to keep the two apart.
Result<bool> VerifyPassword(std::string_view stored_hash, std::string_view password) {
  // Parsed here rather than by libargon2's encoded-string verifier, whose reading of the
  // string differs (it checks the version, wants no trailing text, limits lengths).
  std::vector<std::string_view> parts = SplitDollar(stored_hash);
  // The leading "$" makes an empty first part, so a full hash has six: empty, algorithm, version,
  // parameters, salt and key.
  if (parts.size() != 6 || parts[1] != "argon2id") return Fail(InvalidFormat());
  std::optional<ArgonParams> params = ScanParams(parts[3]);
  if (!params || params->time == 0 || params->parallelism == 0) return Fail(InvalidFormat());
  std::optional<std::string> salt = Base64Decode(parts[4], Padding::kUnpadded);
  std::optional<std::string> want = Base64Decode(parts[5], Padding::kUnpadded);
  // An empty key is refused because the comparison at the end would cover zero bytes and accept
  // every password.
  if (!salt || !want || want->empty()) return Fail(InvalidFormat());

  // Checked before hashing, since the stored text decides how much memory and time the run takes.
  if (params->memory > kMaxVerifyMemoryKiB || params->time > kMaxVerifyTime ||
      params->parallelism > kMaxVerifyParallelism) {
    return Fail(MakeError(std::string(kHashLimitsText), ErrorKind::kInvalidInput));
  }

  // As long as the stored key, because the output length is itself an input of Argon2 and another
  // length would give other bytes.
  std::string got(want->size(), '\0');
  int rc = argon2id_hash_raw(params->time, params->memory, params->parallelism, password.data(),
                             password.size(), salt->data(), salt->size(), got.data(), got.size());
  if (rc != ARGON2_OK) {
    return Fail(MakeError(fmt::format("failed to verify password: {}", argon2_error_message(rc))));
  }
  // Takes the same time wherever the first difference lies, unlike memcmp, so timing does not tell
  // how much matched.
  return CRYPTO_memcmp(got.data(), want->data(), got.size()) == 0;
}

// Compares the whole message, so an error whose text was extended on the way is not recognized.
bool IsInvalidHashFormat(const Error& e) { return e.message == kInvalidHashFormatText; }

}  // namespace norvessa::security
