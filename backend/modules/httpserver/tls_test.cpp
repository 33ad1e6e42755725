#include "modules/httpserver/tls.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include "core/base/files.h"

namespace norvessa::httpserver {
namespace {

struct Folder {
  Folder() : path(*MakePrivateTempDir("nv-tls-test")) {}
  ~Folder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

int Mode(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return static_cast<int>(st.st_mode & 0777);
}

X509* Load(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return cert;
}

TEST(ServerCertTest, NewPairHasTheFixedShape) {
  Folder dir;
  auto paths = EnsureServerCert(dir.path / "data", "192.168.1.20");
  ASSERT_TRUE(paths) << paths.error().message;
  EXPECT_EQ(Mode(paths->cert), 0644);
  EXPECT_EQ(Mode(paths->key), 0600);
  auto key = ReadFile(paths->key);
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->starts_with("-----BEGIN EC PRIVATE KEY-----")) << *key;

  auto pem = ReadFile(paths->cert);
  ASSERT_TRUE(pem);
  X509* cert = Load(*pem);
  ASSERT_NE(cert, nullptr);
  char cn[128] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
  EXPECT_STREQ(cn, "Norvessa Local Server");
  EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(cert)), 1);
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)), 0);
  EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ip_asc(cert, "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_ip_asc(cert, "192.168.1.20", 0), 1);
  EXPECT_EQ(X509_get_extension_flags(cert) & EXFLAG_BCONS, 0u);
  EXPECT_TRUE(X509_get_extended_key_usage(cert) & XKU_SSL_SERVER);
  int days = 0, secs = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(cert), X509_get0_notAfter(cert)), 1);
  EXPECT_EQ(days * 86400L + secs, (87600L + 1) * 3600);
  X509_free(cert);
}

TEST(ServerCertTest, LoopbackLanAddressIsNotAdded) {
  Folder dir;
  auto paths = EnsureServerCert(dir.path, "127.0.0.1");
  ASSERT_TRUE(paths);
  X509* cert = Load(*ReadFile(paths->cert));
  ASSERT_NE(cert, nullptr);
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  EXPECT_EQ(sk_GENERAL_NAME_num(names), 2);  // localhost and 127.0.0.1
  GENERAL_NAMES_free(names);
  X509_free(cert);
}

TEST(ServerCertTest, ReusedWhileBothFilesExistRegeneratedWhenOneIsGone) {
  Folder dir;
  ASSERT_TRUE(EnsureServerCert(dir.path, "10.0.0.5"));
  auto first = *ReadFile(dir.path / "server.crt");
  ASSERT_TRUE(EnsureServerCert(dir.path, "10.0.0.6"));
  EXPECT_EQ(*ReadFile(dir.path / "server.crt"), first);

  std::filesystem::remove(dir.path / "server.key");
  ASSERT_TRUE(EnsureServerCert(dir.path, "10.0.0.6"));
  EXPECT_NE(*ReadFile(dir.path / "server.crt"), first);
  EXPECT_TRUE(std::filesystem::exists(dir.path / "server.key"));
}

}  // namespace
}  // namespace norvessa::httpserver
