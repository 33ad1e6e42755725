#include "modules/deviceauth/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "core/base/random.h"

namespace norvessa::deviceauth {
namespace {

const unsigned char* U(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// OpenSSL's reason for the last failure, or `fallback` when it left none.
std::string OpenSSLReason(std::string_view fallback) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? std::string(reason) : std::string(fallback);
}

Result<PkeyPtr> PrivateKey(std::string_view raw) {
  if (raw.size() != kX25519KeySize) {
    return Failf("X25519 private key must be {} bytes, got {}", kX25519KeySize, raw.size());
  }
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, U(raw), raw.size()));
  if (!key) return Fail(MakeError(OpenSSLReason("invalid X25519 private key")));
  return key;
}

}  // namespace

std::string Sha256(std::string_view data) {
  std::string out(32, '\0');
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &len,
             EVP_sha256(), nullptr);
  return out;
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  std::string out(32, '\0');
  std::size_t len = 0;
  // An empty key is a valid HMAC key; OpenSSL wants a non-null pointer for it.
  static const unsigned char kNoKey = 0;
  EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.empty() ? &kNoKey : U(key), key.size(),
            U(data), data.size(), reinterpret_cast<unsigned char*>(out.data()), out.size(), &len);
  return out;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<std::string> X25519PublicKey(std::string_view private_key) {
  NV_ASSIGN_OR_RETURN(PkeyPtr key, PrivateKey(private_key));
  std::string out(kX25519KeySize, '\0');
  std::size_t len = out.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(out.data()), &len) !=
          1 ||
      len != kX25519KeySize) {
    return Fail(MakeError(OpenSSLReason("cannot derive X25519 public key")));
  }
  return out;
}

Result<std::string> X25519Agreement(std::string_view private_key, std::string_view peer_public) {
  NV_ASSIGN_OR_RETURN(PkeyPtr key, PrivateKey(private_key));
  if (peer_public.size() != kX25519KeySize) {
    return Failf("X25519 public key must be {} bytes, got {}", kX25519KeySize, peer_public.size());
  }
  PkeyPtr peer(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, U(peer_public), peer_public.size()));
  if (!peer) return Fail(MakeError(OpenSSLReason("invalid X25519 public key")));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  std::string out(kX25519KeySize, '\0');
  std::size_t len = out.size();
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len) != 1 ||
      len != kX25519KeySize) {
    return Fail(MakeError(OpenSSLReason("X25519 agreement failed")));
  }
  // OpenSSL refuses an all-zero result itself; the check stays in case a build does not.
  if (ConstantTimeEqual(out, std::string(kX25519KeySize, '\0'))) {
    return Failf("X25519 agreement is all zero");
  }
  return out;
}

std::string CloudRequestSignature(std::string_view key, std::string_view method,
                                  std::string_view path, std::string_view account_id,
                                  std::string_view installation_id, std::string_view timestamp,
                                  std::string_view body) {
  std::string canonical = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", method, path, account_id,
                                      installation_id, timestamp, HexEncode(Sha256(body)));
  return HexEncode(HmacSha256(key, canonical));
}

}  // namespace norvessa::deviceauth
