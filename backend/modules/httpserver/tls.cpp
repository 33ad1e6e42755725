/*
 * Makes and stores a self-signed TLS certificate for loopback names plus at most one other IP
 * address, and reads a certificate back as DER. EnsureServerCert returns the two files if both are
 * there; otherwise MakePair builds key and certificate in memory as PEM, and nothing is written
 * until both have been encoded. OpenSSL objects are held by owning pointers, so an early return
 * frees them, and failures become errors through OpenSSL's per-thread error queue.
 */
#include "modules/httpserver/tls.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "core/base/files.h"
#include "core/base/random.h"

namespace norvessa::httpserver {
namespace {

// The free function is a template argument, so the deleter holds no state. It must return void,
// which is why BIO uses BIO_free_all: BIO_free returns int and would not match.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

Error OpenSslError(std::string_view what) {
  // Takes the oldest queued error and removes it; an empty queue gives 0 and keeps the default
  // text.
  unsigned long e = ERR_get_error();
  char buf[256] = "unknown OpenSSL error";
  if (e != 0) ERR_error_string_n(e, buf, sizeof buf);
  return MakeError(fmt::format("{}: {}", what, buf));
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // `data` points into the BIO's own memory, so the text is copied before the BIO is freed.
  return std::string(data, static_cast<std::size_t>(n));
}

bool IsNonLoopbackIP(const std::string& text) {
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) != 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return !IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool AddExtension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject here, being self-signed.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  // X509_add_ext stores a copy (-1 appends it), so `ext` is still freed here.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

Result<std::pair<std::string, std::string>> MakePair(const std::string& lan_ip,
                                                    std::string_view common_name) {
  PKey key(EVP_EC_gen("P-256"));
  if (!key) return Fail(Wrap("failed to generate TLS key", OpenSslError("EC key generation")));

  std::string serial_bytes = RandomBytes(16);  // an integer in [0, 2^128)
  std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> serial(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(serial_bytes.data()), 16, nullptr));
  Cert cert(X509_new());
  if (!serial || !cert) {
    return Fail(Wrap("failed to generate certificate serial", OpenSslError("serial")));
  }
  auto create_error = [] { return Wrap("failed to create certificate", OpenSslError("X.509")); };
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  if (X509_set_version(cert.get(), 2) != 1 ||
      BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr) {
    return Fail(create_error());
  }
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.data()),
                             static_cast<int>(common_name.size()), -1, 0);
  X509_set_issuer_name(cert.get(), name);
  // Valid from an hour ago, so a client whose clock runs slightly behind accepts it, until 87600
  // hours (3650 days) from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 87600L * 3600);
  X509_set_pubkey(cert.get(), key.get());
  std::string san = "DNS:localhost,IP:127.0.0.1";
  if (IsNonLoopbackIP(lan_ip)) san += ",IP:" + lan_ip;
  // Signing comes last because the signature covers every field and extension set before it.
  if (!AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !AddExtension(cert.get(), NID_ext_key_usage, "serverAuth") ||
      !AddExtension(cert.get(), NID_subject_alt_name, san) ||
      X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    return Fail(create_error());
  }

  Bio cert_pem(BIO_new(BIO_s_mem()));
  if (!cert_pem || PEM_write_bio_X509(cert_pem.get(), cert.get()) != 1) return Fail(create_error());

  // SEC 1 ("EC PRIVATE KEY") is the key type's own structure.
  Bio key_pem(BIO_new(BIO_s_mem()));
  OSSL_ENCODER_CTX* enc = OSSL_ENCODER_CTX_new_for_pkey(
      key.get(), OSSL_KEYMGMT_SELECT_KEYPAIR | OSSL_KEYMGMT_SELECT_ALL_PARAMETERS, "PEM",
      "type-specific", nullptr);
  bool encoded = enc != nullptr && key_pem && OSSL_ENCODER_to_bio(enc, key_pem.get()) == 1;
  OSSL_ENCODER_CTX_free(enc);
  if (!encoded) return Fail(Wrap("failed to marshal TLS key", OpenSslError("SEC 1 encoding")));
  return std::pair{BioText(cert_pem.get()), BioText(key_pem.get())};
}

}  // namespace

Result<CertPaths> EnsureServerCert(const std::filesystem::path& folder, const std::string& lan_ip,
                                   std::string_view common_name) {
  CertPaths paths{folder / "server.crt", folder / "server.key"};
  std::error_code ec;
  // One missing file means a new pair, since a key only works with its own certificate. An
  // existing pair is returned unchanged, whatever `lan_ip` and `common_name` are.
  if (std::filesystem::exists(paths.cert, ec) && std::filesystem::exists(paths.key, ec)) {
    return paths;
  }
  NV_ASSIGN_OR_RETURN(auto pair, MakePair(lan_ip, common_name));
  if (auto st = EnsureDir(folder, 0700); !st) {
    return Fail(Wrap("failed to create cert directory", st.error()));
  }
  // Stopping between the two writes in a new folder leaves a certificate without a key, so the
  // next call generates both again.
  if (auto st = WriteFileAtomic(paths.cert, pair.first, 0644); !st) {
    return Fail(Wrap("failed to write certificate", st.error()));
  }
  if (auto st = WriteFileAtomic(paths.key, pair.second, 0600); !st) {
    return Fail(Wrap("failed to write private key", st.error()));
  }
  return paths;
}

Result<std::string> CertificateDER(const std::filesystem::path& pem_file) {
  NV_ASSIGN_OR_RETURN(std::string pem, ReadFile(pem_file));
  // The BIO reads from `pem` without copying it, so `pem` must outlive it.
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Cert cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!cert) return Fail(OpenSslError("failed to read certificate"));
  unsigned char* der = nullptr;
  // With `der` null, i2d_X509 allocates the buffer itself, and it must be released with
  // OPENSSL_free.
  int n = i2d_X509(cert.get(), &der);
  if (n <= 0) return Fail(OpenSslError("failed to encode certificate"));
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return out;
}

}  // namespace norvessa::httpserver
