// The image routes and the local image operations through the real clinic server on
// loopback, in this test process's own network namespace, over an image store with a fake
// protector. Every image the tests send carries a marker; after each test no file under the
// data folder or the temporary folder may hold it in the clear.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/base/testing/file_mode.h"
#include "core/security/base64.h"
#include "core/security/security.h"
#include "modules/api/service.h"
#include "modules/imagestore/imagestore.h"
#include "modules/server/images.h"
#include "tests/server/harness.h"

namespace norvessa::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// TearDown searches the raw bytes of files for this text, so it must stay long and odd enough not
// to turn up by chance in sealed data.
const std::string kMarker = "NV-IMAGE-MARKER-5c1f9e";
// A PNG signature, the marker, then filler up to `size` bytes.
std::string Image(std::size_t size = 200) {
  // The signature is 8 bytes and the marker 22, so the shortest image is 30 bytes.
  std::string out = "\x89PNG\r\n\x1a\n" + kMarker;
  // Taking the larger of the two sizes keeps resize from cutting the marker: a call with 10 still
  // gives 30 bytes, one with 5000 gives 4970 bytes of filler after it.
  out.resize(std::max(size, out.size()), 'p');
  return out;
}

// Builds a whole body under the fixed boundary XyZ, with a plain text field ahead of the file so
// that the reader has to get past a part that is not the image. The arguments go in unescaped, so
// a quote or line break in a filename, or the delimiter inside the data, would change the form's
// structure.
std::string Form(const std::string& filename, const std::string& content_type,
                 const std::string& data, const std::string& field = "image") {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n"
         "--XyZ\r\nContent-Disposition: form-data; name=\"" +
         field + "\"; filename=\"" + filename + "\"\r\nContent-Type: " + content_type + "\r\n\r\n" +
         data + "\r\n--XyZ--\r\n";
}

std::string DerOfPem(const std::string& pem) {
  // The BIO only reads from the string's memory, so the PEM text must live until the certificate
  // is parsed.
  BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
  BIO_free(b);
  // Text that holds no readable certificate gives an empty string.
  if (x == nullptr) return {};
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself, so it has to be released with
  // OPENSSL_free once the bytes are copied.
  int n = i2d_X509(x, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  X509_free(x);
  return out;
}

bool FileHolds(const fs::path& p, const std::string& needle) {
  auto content = ReadFile(p);
  return content && content->find(needle) != std::string::npos;
}

// Fixture for the tests that need a server. SetUp prepares only the temporary folder and the log;
// each test then calls Make first, since h_ is null until then and the request helpers go through
// it. TearDown does the search for the marker, so a test gets that check without asking for it.
class ImageRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running, but GoogleTest still calls TearDown, which is
    // why that method checks h_, prev_sink_ and tmp_ before using them.
    if (!PrivateNetworkProblem().empty()) GTEST_SKIP() << PrivateNetworkProblem();
    auto tmp = MakePrivateTempDir("image-routes-tmp");
    ASSERT_TRUE(tmp);
    tmp_ = *tmp;
    const char* old = std::getenv("TMPDIR");
    // The value is copied before the setenv below, which may invalidate the pointer getenv
    // returned.
    if (old != nullptr) old_tmpdir_ = old;
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    // SetSink hands back the sink it replaces, kept so that TearDown can put it back.
    prev_sink_ = log::SetSink([](std::string_view) {});
  }
  void TearDown() override {
    // The search comes before the harness is dropped because the data folder's path is asked of
    // it. Without a harness, after a skip or a failed Make, there is nothing to search.
    if (h_) {
      for (const fs::path& root : {h_->data_dir(), tmp_}) {
        for (const auto& e : fs::recursive_directory_iterator(root)) {
          if (e.is_regular_file()) {
            EXPECT_FALSE(FileHolds(e.path(), kMarker)) << e.path();
          }
        }
      }
    }
    // The server goes before the sink is restored and the folder removed, so anything it logs
    // while stopping stays silent and its temporary folder is still there.
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    if (!tmp_.empty()) fs::remove_all(tmp_);
  }

  // With start false the server is created but not running, so a test can lay files in the data
  // folder before Start, or use the manager's local operations with no server at all.
  void Make(bool start = true) {
    ServerHarness::Options options;
    options.start = start;
    options.image_protector = &protector_;
    auto made = ServerHarness::Create(options);
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    // This is the store the server itself works with, so what a test writes or recovers through it
    // is what the routes see.
    store_ = h_->image_store();
    station_ = h_->StationToken();
    employee_ = h_->Employee("assistant").token;
  }

  // The boundary argument only fills the header; the body must already be built with the same one,
  // as Form does with XyZ. Both the station's and the employee's token are sent.
  Response Upload(const std::string& body, const std::string& boundary = "XyZ") {
    return h_->Call("POST", "/api/v1/images/upload",
                    {"Authorization: Bearer " + station_, "X-USER-TOKEN: " + employee_,
                     "Content-Type: multipart/form-data; boundary=" + boundary},
                    body);
  }
  // Sends the station's token alone, which is enough for reading an image. The name goes into the
  // URL as given, so a caller with special characters must percent-encode them first.
  Response Get(const std::string& name) {
    return h_->Call("GET", "/images/" + name, {"Authorization: Bearer " + station_});
  }
  Response Delete(const std::string& name) {
    return h_->As("DELETE", "/api/v1/images/" + name, station_, employee_);
  }
  Response List() { return h_->As("GET", "/api/v1/images/list", station_, employee_); }
  fs::path ImageDir() const { return h_->data_dir() / "images"; }

  fs::path tmp_;
  // Empty means the variable was not set before the test, so TearDown unsets it instead of leaving
  // it as an empty string.
  std::optional<std::string> old_tmpdir_;
  log::Sink prev_sink_;
  // The server and the stores are given this object by address or reference, so it must outlive
  // them. Members are destroyed in reverse order of declaration, so it has to stay declared before
  // store_ and h_.
  protect::FakeProtector protector_;
  std::shared_ptr<imagestore::ImageStore> store_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_, employee_;
};

TEST_F(ImageRoutes, UploadReadListAndDelete) {
  Make();
  const std::string image = Image(5000);
  Response up = Upload(Form("photo.png", "image/png", image));
  ASSERT_EQ(up.status, 200) << up.body;
  Json body = up.json();
  EXPECT_EQ(body["success"], true);
  EXPECT_EQ(body["message"], "Image uploaded successfully");
  EXPECT_FALSE(body.contains("error"));
  const std::string name = body["data"]["filename"];
  // The stored name is made by the server: digits, an underscore, eight hex digits and the
  // extension. Nothing of the client's "photo" remains in it.
  EXPECT_THAT(name, MatchesRegex("[0-9]+_[0-9a-f]{8}\\.png"));
  EXPECT_EQ(body["data"]["url"], "https://127.0.0.1:14678/images/" + name);
  EXPECT_EQ(body["data"]["size"], image.size());
  EXPECT_EQ(body["data"]["mime_type"], "image/png");
  // The sealed file is 28 bytes longer than the image: 5000 bytes are stored as 5028. The upload's
  // answer reports the plain size, while the list further down reports the size on disk.
  EXPECT_EQ(fs::file_size(ImageDir() / name), image.size() + 28);
  EXPECT_EQ(ModeOf(ImageDir() / name), 0600u);

  Response got = Get(name);
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.body, image);
  EXPECT_EQ(got.Header("content-type"), "image/png");
  // The read route needs the station only; the others need an employee too.
  EXPECT_EQ(h_->Call("GET", "/images/" + name).status, 401);
  EXPECT_EQ(h_->As("GET", "/api/v1/images/list", station_, "").status, 401);

  Response list = List();
  ASSERT_EQ(list.status, 200);
  // The whole array is compared, so a stray second file in the folder would fail here too.
  EXPECT_EQ(list.json()["data"], (Json::array({{{"url", "https://127.0.0.1:14678/images/" + name},
                                                {"filename", name},
                                                {"size", image.size() + 28},
                                                {"mime_type", "image/png"}}})));

  Response del = Delete(name);
  ASSERT_EQ(del.status, 200);
  EXPECT_EQ(del.json(), (Json{{"success", true}, {"message", "Image deleted successfully"}}));
  // Deleting the same name again is an error rather than a silent success.
  EXPECT_EQ(Delete(name).json(), (Json{{"success", false}, {"error", "Image not found"}}));
  EXPECT_EQ(Get(name).status, 404);
  // With no images left the list is an empty array, not null or a missing member.
  EXPECT_EQ(List().json(), (Json{{"success", true}, {"data", Json::array()}}));
}

TEST_F(ImageRoutes, StoredExtensionAndServedTypeFollowTheAcceptedTypes) {
  Make();
  struct Case {
    std::string filename, content_type, ext, served;
  };
  // The filename's extension is kept, case included, for report.pdf and photo.JPG. For page.html
  // the declared image/png decides instead, and in "a.b/c" the dot lies before the slash, so it is
  // no extension. With no extension, image/jpeg gives .jpg, while image/bmp gives .bin and is
  // therefore served as application/octet-stream.
  const std::vector<Case> cases = {
      {"page.html", "image/png", ".png", "image/png"},
      {"a.b/c", "image/png", ".png", "image/png"},
      {"scan", "image/bmp", ".bin", "application/octet-stream"},
      {"scan", "image/jpeg", ".jpg", "image/jpeg"},
      {"report.pdf", "application/pdf", ".pdf", "application/pdf"},
      {"photo.JPG", "image/jpeg", ".JPG", "image/jpeg"},
  };
  for (const auto& c : cases) {
    // Not a PNG, yet declared one: the bytes are not inspected.
    const std::string data = kMarker + " plain words";
    Response up = Upload(Form(c.filename, c.content_type, data));
    ASSERT_EQ(up.status, 200) << c.filename << ": " << up.body;
    const std::string name = up.json()["data"]["filename"];
    EXPECT_TRUE(name.ends_with(c.ext)) << c.filename << " -> " << name;
    Response got = Get(name);
    EXPECT_EQ(got.body, data);
    EXPECT_EQ(got.Header("content-type"), c.served) << c.filename;
  }
}

TEST_F(ImageRoutes, RefusedUploadsWriteNothing) {
  Make();
  struct Case {
    std::string label, body, boundary, error;
    int status;
  };
  // The limit counts the file's own bytes, not the request's: this string is accepted below
  // although the form around it makes the body longer, and one more byte is refused.
  const std::string max(server::kMaxImageBytes, 'm');
  // An empty boundary marks a body to be sent as JSON instead of as a form. The type with
  // parameters is there because the declared type has to match as a whole: "image/png; x=1" is
  // refused though image/png is accepted.
  const std::vector<Case> cases = {
      {"a JSON body", "{}", "",
       "No image file provided: request Content-Type isn't multipart/form-data", 400},
      {"another field", Form("a.png", "image/png", Image(), "photo"), "XyZ",
       "No image file provided: no file in the form field \"image\"", 400},
      {"a body that ends early",
       "--XyZ\r\nContent-Disposition: form-data; name=\"image\"; "
       "filename=\"a.png\"\r\n\r\n" +
           Image(),
       "XyZ", "No image file provided: multipart: unexpected end of body (no closing delimiter)",
       400},
      {"one byte too many", Form("big.png", "image/png", max + "m"), "XyZ",
       "Image too large. Maximum size is 10 MB", 400},
      {"a type outside the list", Form("a.html", "text/html", Image()), "XyZ",
       "Invalid file type. Supported types: JPEG, PNG, WEBP, GIF, SVG, BMP, TIFF, HEIC, HEIF, "
       "AVIF, ICO",
       400},
      {"a type with parameters", Form("a.png", "image/png; x=1", Image()), "XyZ",
       "Invalid file type. Supported types: JPEG, PNG, WEBP, GIF, SVG, BMP, TIFF, HEIC, HEIF, "
       "AVIF, ICO",
       400},
  };
  for (const auto& c : cases) {
    Response r = c.boundary.empty()
                     ? h_->As("POST", "/api/v1/images/upload", station_, employee_, c.body)
                     : Upload(c.body, c.boundary);
    EXPECT_EQ(r.status, c.status) << c.label;
    EXPECT_EQ(r.json(), (Json{{"success", false}, {"error", c.error}})) << c.label;
  }
  // This must come before the upload at the limit, which does leave a file in the folder.
  EXPECT_TRUE(fs::is_empty(ImageDir()));
  // Exactly the limit is accepted.
  Response at_limit = Upload(Form("big.png", "image/png", max));
  ASSERT_EQ(at_limit.status, 200) << at_limit.body.substr(0, 200);
  EXPECT_EQ(at_limit.json()["data"]["size"], server::kMaxImageBytes);
}

TEST_F(ImageRoutes, UploadThroughTheRelaysFormWriter) {
  Make();
  auto pins = deviceauth::CertPins::Open(deviceauth::CertPins::PathIn(tmp_));
  ASSERT_TRUE(pins);
  auto pem = ReadFile(h_->data_dir() / "server.crt");
  ASSERT_TRUE(pem);
  // The relay accepts the server through this record, so the address must be the host and port of
  // the URLs used below. The record keeps a digest of the bytes it is given, hence the DER form:
  // the PEM file's text would give another digest than the certificate the server presents.
  ASSERT_TRUE((*pins)->Record("127.0.0.1:14678", DerOfPem(*pem)));
  auto relay = api::NewApiApp(*pins);
  const std::string image = Image(70000);
  // A plain string is an ordinary field. An object whose _type is "file" becomes a file part, with
  // its content given in base64.
  api::Form form{{"title", "Scan"},
                 {"image",
                  {{"_type", "file"},
                   {"name", "photo.png"},
                   {"data", security::Base64Encode(image, security::Padding::kPadded)}}}};
  auto res = relay->MakePostFormDataRequest(
      "https://127.0.0.1:14678/api/v1/images/upload", form,
      {{"Authorization", "Bearer " + station_}, {"X-USER-TOKEN", employee_}});
  ASSERT_TRUE(res) << res.error().message;
  ASSERT_EQ(res->status, 200) << res->error;
  EXPECT_EQ(res->message, "Image uploaded successfully");
  const std::string name = res->data["filename"];
  EXPECT_THAT(name, MatchesRegex("[0-9]+_[0-9a-f]{8}\\.png"));
  EXPECT_EQ(res->data["mime_type"], "image/png");
  EXPECT_EQ(Get(name).body, image);
  // And the interface's image fetch of it, as the byte text the local save takes.
  api::ImageFetchResult fetched =
      relay->FetchRemoteImage("https://127.0.0.1:14678/images/" + name, station_);
  ASSERT_TRUE(fetched.success) << fetched.error;
  // The fetched data is passed on untouched, which shows that the relay's output and the local
  // save use the same text form.
  auto saved = h_->manager().SaveImageToLocal("copy.png", fetched.data);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->Success) << saved->Error;
  // Reading through the store decrypts the copy, so equality here covers the full path: relay,
  // upload, fetch, save and read.
  EXPECT_EQ(store_->ReadAndDecryptLocalImage("copy.png"), image);
}

TEST_F(ImageRoutes, AMissingFileAsksTheFetcher) {
  Make();
  std::vector<std::string> asked;
  bool fetch_ok = false;
  // The fetcher is asked for an image the folder lacks. False leaves the request at "Image not
  // found"; true means the file has now been written, and the server goes on to read it. It is
  // written through store_ so that it is sealed under the key the server reads with.
  h_->manager().SetImageFetcher([&](const std::string& name) {
    asked.push_back(name);
    if (!fetch_ok) return false;
    return static_cast<bool>(store_->EncryptAndWriteLocalImage(name, Image()));
  });
  EXPECT_EQ(Get("1_abc.png").json(), (Json{{"success", false}, {"error", "Image not found"}}));
  fetch_ok = true;
  Response fetched = Get("2_abc.png");
  EXPECT_EQ(fetched.status, 200);
  EXPECT_EQ(fetched.body, Image());
  // One call for each missing name, in order: a failed fetch is not repeated within the request.
  EXPECT_EQ(asked, (std::vector<std::string>{"1_abc.png", "2_abc.png"}));
  // A file that exists is not fetched again.
  EXPECT_EQ(Get("2_abc.png").status, 200);
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(ImageRoutes, FilesThatDoNotOpenUnderTheKeyAre500) {
  Make();
  // This file is properly sealed, but under a random key, so it fails when opened; the next one is
  // too short to be a sealed image at all.
  ASSERT_TRUE(WriteFileAtomic(ImageDir() / "other.png",
                              *security::EncryptBytes(RandomBytes(32), "other key's image"), 0600));
  ASSERT_TRUE(WriteFileAtomic(ImageDir() / "short.png", "tiny", 0600));
  for (const char* name : {"other.png", "short.png"}) {
    Response r = Get(name);
    EXPECT_EQ(r.status, 500) << name;
    // Both kinds of damage give the same answer, so a client cannot tell a wrong key from a cut
    // file.
    EXPECT_EQ(r.json(), (Json{{"success", false}, {"error", "Failed to decrypt image"}}));
  }
}

TEST_F(ImageRoutes, WithoutAKeyUploadsFailWhileListAndDeleteWork) {
  Make(/*start=*/false);
  // The server has not started yet, so the test makes the image folder itself.
  ASSERT_TRUE(EnsureDir(ImageDir(), 0755));
  ASSERT_TRUE(WriteFileAtomic(ImageDir() / "old.png", "sealed long ago, whatever it holds", 0600));
  // A key file this user cannot open, found when the server is made at its start.
  ASSERT_TRUE(WriteFileAtomic(h_->data_dir() / imagestore::kKeyFileName, "not a blob", 0600));
  ASSERT_TRUE(h_->Start("127.0.0.1"));

  Response up = Upload(Form("a.png", "image/png", Image()));
  EXPECT_EQ(up.status, 500);
  // The text shows the chain of causes, each layer adding its prefix, down to the fake protector's
  // own complaint about the key file.
  EXPECT_EQ(up.json()["error"],
            "Failed to encrypt image: failed to unprotect key: failed to unprotect data for this "
            "user: not a fake-protected blob");
  EXPECT_EQ(Get("old.png").json()["error"], "Failed to decrypt image");
  Response list = List();
  ASSERT_EQ(list.status, 200);
  // Listing and deleting work from the folder's entries and open no image, so they go on without a
  // key.
  ASSERT_EQ(list.json()["data"].size(), 1u);
  EXPECT_EQ(list.json()["data"][0]["filename"], "old.png");
  EXPECT_EQ(Delete("old.png").status, 200);
  EXPECT_FALSE(fs::exists(ImageDir() / "old.png"));
}

// The server keeps using the process's store, so a recovery made while it runs applies to
// the next upload, and a later start (a new store over the same folder) reads that upload.
TEST_F(ImageRoutes, ARecoveryWhileTheServerRunsAppliesToTheNextUpload) {
  Make();
  const fs::path donor_dir = tmp_ / "donor";
  ASSERT_TRUE(EnsureDir(donor_dir, 0700));
  // A second store over its own folder stands for the earlier installation whose key is to be
  // recovered.
  imagestore::ImageStore donor(donor_dir, protector_);
  // The key is wrapped under the account id and API key, and the recovery below has to give the
  // same pair.
  auto wrapped = donor.BuildImagesRecoveryKeyBytes("acc-1", "api-1");
  ASSERT_TRUE(wrapped);
  ASSERT_TRUE(WriteFileAtomic(tmp_ / "wrapped.key", *wrapped, 0600));
  ASSERT_TRUE(store_->RecoverImagesKeyFromWrapped(tmp_ / "wrapped.key", "acc-1", "api-1"));

  Response up = Upload(Form("after.png", "image/png", Image()));
  ASSERT_EQ(up.status, 200) << up.body;
  const std::string name = up.json()["data"]["filename"];
  // A fresh store has nothing in memory, so it can open the upload only if the recovered key was
  // also written to the data folder.
  imagestore::ImageStore next_start(h_->data_dir(), protector_);
  EXPECT_EQ(next_start.ReadAndDecryptLocalImage(name), Image());
  // The donor does not have the file yet. This rules out a shared folder, so the read after the
  // copy succeeds because both stores hold the same key.
  EXPECT_EQ(donor.ReadAndDecryptLocalImage(name).error().kind, ErrorKind::kNotFound);
  ASSERT_TRUE(EnsureDir(donor_dir / "images", 0755));
  fs::copy_file(ImageDir() / name, donor_dir / "images" / name);
  EXPECT_EQ(donor.ReadAndDecryptLocalImage(name), Image());
}

TEST_F(ImageRoutes, UnsafeNamesAreRefusedEverywhereAndTouchNothing) {
  Make();
  ASSERT_TRUE(WriteFileAtomic(h_->data_dir() / "outside.png", "outside", 0600));
  // Noted before the attempts, so that a rewrite with the same content would show as well.
  const auto before = fs::last_write_time(h_->data_dir() / "outside.png");
  struct Case {
    std::string name;
    std::string in_path;  // as sent in a URL; empty: no URL can carry it to the route
  };
  // The last name is built with an explicit length of 3, since a plain literal would end at its
  // NUL and leave just "a".
  const std::vector<Case> cases = {
      {"", ""},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"../outside.png", ""},  // "%2F" decodes to a second segment: no route matches
      {"a/b", ""},
      {"a\\b", "a%5Cb"},
      {std::string("a\0b", 3), "a%00b"},
  };
  server::ServerAppManager& m = h_->manager();
  for (const auto& c : cases) {
    if (!c.in_path.empty()) {
      for (const Response& r : {Get(c.in_path), Delete(c.in_path)}) {
        EXPECT_EQ(r.status, 400) << c.in_path;
        EXPECT_EQ(r.json(), (Json{{"success", false}, {"error", "Invalid filename"}}));
      }
    }
    // The four local operations refuse in different ways: the existence check answers false, the
    // path is empty, the read fails as a call, and the save returns a record with success false.
    EXPECT_EQ(m.CheckLocalImageExists(c.name), false);
    EXPECT_EQ(m.GetLocalImagePath(c.name), "");
    auto read = m.ReadLocalImage(c.name);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "invalid filename: directory traversal not allowed");
    // The bytes begin as a PNG does, 137 80 78 71, and the error is still about the filename.
    auto saved = m.SaveImageToLocal(c.name, "[137,80,78,71,1,2,3,4,5,6,7,8]");
    ASSERT_TRUE(saved);
    EXPECT_EQ(
        jsonrec::ToJson(*saved),
        (Json{{"success", false}, {"error", "invalid filename: directory traversal not allowed"}}));
  }
  // These never reach the name check, hence 404 and not 400: an empty name or a decoded slash
  // matches no image route.
  for (const char* path : {"", "..%2Foutside.png", "a%2Fb"}) {
    EXPECT_EQ(Get(path).status, 404) << path;
    EXPECT_EQ(Delete(path).status, 404) << path;
  }
  EXPECT_EQ(ReadFile(h_->data_dir() / "outside.png"), "outside");
  EXPECT_EQ(fs::last_write_time(h_->data_dir() / "outside.png"), before);
  EXPECT_TRUE(fs::is_empty(ImageDir()));
}

// Gives the tests of the manager's own image operations a suite name of their own, with the same
// fixture and the same search for the marker.
class LocalImages : public ImageRoutes {};

TEST_F(LocalImages, SaveTable) {
  Make(/*start=*/false);
  std::string eleven_pdf = "%PDF-1.4\n%a";
  // Four values here, one for each i from 4 up to the limit, and a last 0 make 4 + 10485756 + 1 =
  // 10485761 bytes, one over the limit.
  std::string too_big = "[" + std::string("137,80,78,71,");
  for (std::size_t i = 4; i < server::kMaxImageBytes; ++i) too_big += "0,";
  too_big += "0]";
  auto bytes_text = [](const std::string& bytes) { return server::EncodeByteText(bytes); };
  struct Case {
    std::string label, data, error;
  };
  // The HEIC and AVIF headers give their length, 16, because they contain NULs. Their literals are
  // split after the hex escape, since the "f" of "ftyp" is a hex digit and would otherwise be read
  // as part of it.
  const std::vector<Case> cases = {
      {"no bytes", "[]", "image data is empty"},
      {"null", "null", "image data is empty"},
      {"256", "[137,80,78,256]",
       "failed to parse image data: value 256 is not a byte (an integer from 0 to 255)"},
      {"-1", "[-1]",
       "failed to parse image data: value -1 is not a byte (an integer from 0 to 255)"},
      {"1.5", "[1.5]",
       "failed to parse image data: value 1.5 is not a byte (an integer from 0 to 255)"},
      {"an object", "{\"a\":1}",
       "failed to parse image data: invalid character '{' at offset 0 looking for an array of "
       "bytes"},
      {"10 MiB + 1", too_big, "image too large: 10485761 bytes (max 10 MB)"},
      {"11 bytes of PDF", bytes_text(eleven_pdf),
       "invalid image data: not a recognized image format"},
      {"SVG from its root", bytes_text("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"),
       "invalid image data: not a recognized image format"},
      {"HEIC",
       bytes_text(std::string("\0\0\0\x18"
                              "ftypheic0000",
                              16)),
       "invalid image data: not a recognized image format"},
      {"AVIF",
       bytes_text(std::string("\0\0\0\x1c"
                              "ftypavif0000",
                              16)),
       "invalid image data: not a recognized image format"},
  };
  server::ServerAppManager& m = h_->manager();
  for (const auto& c : cases) {
    auto r = m.SaveImageToLocal("x.png", c.data);
    // A refused save is still a successful call; the refusal is in the record's success and error
    // members.
    ASSERT_TRUE(r);
    EXPECT_EQ(jsonrec::ToJson(*r), (Json{{"success", false}, {"error", c.error}})) << c.label;
  }
  EXPECT_FALSE(fs::exists(ImageDir() / "x.png"));

  const std::string image = Image(3000);
  // The same image is saved from an array of byte values and from a base64 string. Whichever form
  // came in, reading gives the array form.
  for (const auto& [label, text] :
       {std::pair{"bytes", bytes_text(image)},
        std::pair{"base64",
                  "\"" + security::Base64Encode(image, security::Padding::kPadded) + "\""}}) {
    auto ok = m.SaveImageToLocal("saved.png", text);
    ASSERT_TRUE(ok);
    EXPECT_EQ(jsonrec::ToJson(*ok), (Json{{"success", true},
                                          {"file_path", (ImageDir() / "saved.png").string()},
                                          {"filename", "saved.png"}}))
        << label;
    EXPECT_EQ(m.ReadLocalImage("saved.png"), bytes_text(image)) << label;
  }
  EXPECT_EQ(ModeOf(ImageDir() / "saved.png"), 0600u);
  EXPECT_EQ(ModeOf(ImageDir()), 0755u);
  EXPECT_EQ(m.CheckLocalImageExists("saved.png"), true);
  EXPECT_EQ(m.CheckLocalImageExists("absent.png"), false);
  // The path is built from the name without asking whether the file exists.
  EXPECT_EQ(m.GetLocalImagePath("absent.png"), (ImageDir() / "absent.png").string());
  EXPECT_EQ(m.GetImageURL("saved.png"), "https://:8080/images/saved.png");
}

TEST_F(LocalImages, AFailedSaveKeepsTheOldImageReadable) {
  Make(/*start=*/false);
  server::ServerAppManager& m = h_->manager();
  const std::string old_image = Image(100);
  ASSERT_TRUE(m.SaveImageToLocal("a.png", server::EncodeByteText(old_image))->Success);
  // Writing past the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
  // it lets the write fail with an error that the save can report.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // The first image, 128 bytes when sealed, would fit in 4096, but the 50000-byte one cannot. Only
  // the soft limit is lowered, so it can be raised again without privileges.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = m.SaveImageToLocal("a.png", server::EncodeByteText(Image(50000)));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  // The result is checked only now that the limit and the handler are back: a failed ASSERT leaves
  // the test at once and would otherwise pass the small limit on to later tests.
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->Success);
  EXPECT_THAT(r->Error, HasSubstr("failed to save image: "));
  EXPECT_EQ(m.ReadLocalImage("a.png"), server::EncodeByteText(old_image));
}

TEST_F(LocalImages, ReadsOfEmptyDamagedAndMissingImages) {
  Make();
  // An empty image has to come in by upload, because the local save refuses one as "image data is
  // empty".
  Response up = Upload(Form("empty.png", "image/png", ""));
  ASSERT_EQ(up.status, 200) << up.body;
  server::ServerAppManager& m = h_->manager();
  EXPECT_EQ(m.ReadLocalImage(up.json()["data"]["filename"]), "[]");
  auto missing = m.ReadLocalImage("absent.png");
  ASSERT_FALSE(missing);
  // A missing image can be told from a damaged one by the kind of error, not just by its text.
  EXPECT_TRUE(IsNotFound(missing.error()));
  ASSERT_TRUE(WriteFileAtomic(ImageDir() / "short.png", "tiny", 0600));
  auto damaged = m.ReadLocalImage("short.png");
  ASSERT_FALSE(damaged);
  // The local read names the cause, where the image route answers the same damage with only
  // "Failed to decrypt image".
  EXPECT_EQ(damaged.error().message, "failed to decrypt image: ciphertext is too short");
}

}  // namespace
}  // namespace norvessa::testing
