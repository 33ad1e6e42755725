// Image blobs against the real cloud service, between stations of one account with real
// image stores: each round sends the ten oldest pending blobs, an upload whose file is gone
// waits with back-off instead of holding back the rest, a fetch makes no request where it
// has nothing to ask for and writes nothing it cannot open, and a fetched image is served by
// the clinic server's image route, one download for two requests at once.

#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/files.h"
#include "core/helpers/timestamps.h"
#include "core/security/base64.h"
#include "core/security/security.h"
#include "modules/imagestore/imagestore.h"
#include "modules/sync/engine.h"
#include "modules/sync/kinds/uploads.h"
#include "tests/server/harness.h"
#include "tests/sync/fault_proxy.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

std::string Image(int n, std::size_t size = 2048) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes += fmt::format("image {:04}", n);
  bytes.resize(size, static_cast<char>('a' + n % 26));
  return bytes;
}

// Upload uuids as the service takes them.
std::string Id(int n) { return fmt::format("019a0000-0000-7000-8000-{:012x}", n); }

class ImageBlobs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    auto started = CloudService::Start();
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
    proxy_ =
        std::make_unique<FaultProxy>(*service_, [this](int, const ht::Received& r, HttpAnswer&) {
          if (r.target.find("/blob") == std::string::npos) return;
          {
            std::lock_guard lock(mu_);
            blob_calls_.push_back(r.method);
          }
          if (hold_) hold_();
        });
  }
  void TearDown() override { proxy_.reset(); }

  std::unique_ptr<EngineStation> Station(const std::string& installation_id,
                                         EngineStation::Options o = {}) {
    o.installation_id = installation_id;
    if (!o.image_store) o.with_images = true;
    o.server_url = proxy_->Url();
    o.ca_pem = proxy_->ca_pem();
    o.kinds = [](sync::KindRegistry& kinds) {
      EXPECT_TRUE(sync::RegisterKind<sync::kinds::Uploads>(kinds));
    };
    auto s = EngineStation::Start(*service_, account_, std::move(o));
    EXPECT_TRUE(s) << s.error().message;
    return s ? std::move(*s) : nullptr;
  }
  // An upload without a cloud copy, made `age` seconds ago; its file written when `file`.
  static void Upload(EngineStation& s, const std::string& uuid, int age, bool file = true) {
    const std::string at = helpers::FormatISOTimestamp(s.clock().Now() - std::chrono::seconds(age));
    ASSERT_TRUE(s.Exec(fmt::format(
        "INSERT INTO uploads (uuid, filename, mime_type, size, created_at, updated_at) VALUES "
        "('{0}', '{0}.png', 'image/png', 2048, '{1}', '{1}')",
        uuid, at)));
    if (file) {
      ASSERT_TRUE(s.images().EncryptAndWriteLocalImage(uuid + ".png", Image(age)));
    }
  }
  static std::vector<std::string> Synced(EngineStation& s) {
    std::string list = s.Value(
        "SELECT COALESCE(group_concat(uuid, ' '), '') FROM (SELECT uuid FROM uploads "
        "WHERE url = 'cloud:' || uuid ORDER BY uuid)");
    std::vector<std::string> out;
    for (std::size_t at = 0; at < list.size();) {
      std::size_t end = list.find(' ', at);
      if (end == std::string::npos) end = list.size();
      out.push_back(list.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
  std::vector<std::string> TakeBlobCalls() {
    std::lock_guard lock(mu_);
    return std::exchange(blob_calls_, {});
  }
  static std::vector<std::string> Named(std::vector<std::string> lines, std::string_view part) {
    std::erase_if(lines, [&](const std::string& l) { return l.find(part) == std::string::npos; });
    return lines;
  }
  static void Round(EngineStation& s) { ASSERT_TRUE(s.engine().tick()); }

  SyncLogLines log_;
  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
  std::mutex mu_;
  std::vector<std::string> blob_calls_;
  std::function<void()> hold_;
  std::unique_ptr<FaultProxy> proxy_;
};

TEST_F(ImageBlobs, TwelvePendingUploadsGoTenThenTwoOldestFirst) {
  auto front = Station("inst-front");
  ASSERT_TRUE(front);
  for (int i = 0; i < 12; ++i) Upload(*front, Id(0x100 + i), 100 - i);
  const std::string before = front->Value("SELECT MAX(updated_at) FROM uploads");
  front->clock().Advance(std::chrono::seconds(1));

  Round(*front);
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(Id(0x100 + i));
  EXPECT_EQ(Synced(*front), ten);
  EXPECT_EQ(TakeBlobCalls(), std::vector<std::string>(10, "POST"));
  EXPECT_GT(front->Value("SELECT MIN(updated_at) FROM uploads WHERE url IS NOT NULL"), before);

  Round(*front);
  EXPECT_EQ(Synced(*front).size(), 12u);
  EXPECT_EQ(TakeBlobCalls(), std::vector<std::string>(2, "POST"));
  Round(*front);
  EXPECT_TRUE(TakeBlobCalls().empty());
  EXPECT_TRUE(log_.Take().empty());
}

// The ten oldest uploads' files are gone: the two after them go in the first round, and the
// ten are tried again after 1 round, then after 2, each failure logged when it is tried.
TEST_F(ImageBlobs, UploadsWhoseFilesAreGoneWaitWithBackOffAndHoldBackNothing) {
  auto front = Station("inst-front");
  ASSERT_TRUE(front);
  for (int i = 0; i < 10; ++i) Upload(*front, Id(0x200 + i), 100 - i, false);
  Upload(*front, Id(0x301), 50);
  Upload(*front, Id(0x302), 49);

  struct Expect {
    std::size_t tried, posts;
  };
  // Round 4 finds the files written back, and they go when their wait ends in round 6.
  const Expect rounds[] = {{10, 2}, {0, 0}, {10, 0}, {0, 0}, {0, 0}, {0, 10}};
  for (std::size_t r = 0; r < std::size(rounds); ++r) {
    SCOPED_TRACE(fmt::format("round {}", r + 1));
    if (r == 3) {
      for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(front->images().EncryptAndWriteLocalImage(Id(0x200 + i) + ".png", Image(i)));
      }
    }
    Round(*front);
    EXPECT_EQ(Named(log_.Take(),
                    "sync: failed to read local file for upload 019a0000-0000-7000-8000-0000000002")
                  .size(),
              rounds[r].tried);
    EXPECT_EQ(TakeBlobCalls().size(), rounds[r].posts);
    if (r == 0) {
      EXPECT_EQ(Synced(*front), (std::vector<std::string>{Id(0x301), Id(0x302)}));
    }
  }
  EXPECT_EQ(Synced(*front).size(), 12u);
}

// A round killed between a blob's upload and its marking leaves the upload pending: the next
// round sends it again and the service keeps it under the same uuid.
TEST_F(ImageBlobs, ABlobSentButNotMarkedIsSentAgain) {
  auto front = Station("inst-front");
  auto doctor = Station("inst-doctor");
  ASSERT_TRUE(front && doctor);
  const std::string up = Id(0x401);
  Upload(*front, up, 10);
  ASSERT_TRUE(
      front->Exec("CREATE TRIGGER refuse_mark BEFORE UPDATE OF url ON uploads "
                  "BEGIN SELECT RAISE(ABORT, 'killed'); END;"));
  Round(*front);
  EXPECT_EQ(log_.Take(), std::vector<std::string>{fmt::format(
                             "sync: failed to record cloud copy for upload {}: killed", up)});
  ASSERT_TRUE(front->Exec("DROP TRIGGER refuse_mark"));
  Round(*front);  // waiting one round
  Round(*front);
  EXPECT_EQ(TakeBlobCalls(), (std::vector<std::string>{"POST", "POST"}));
  EXPECT_EQ(Synced(*front), std::vector<std::string>{up});
  front->clock().Advance(std::chrono::seconds(1));
  Round(*front);  // the row's new url
  Round(*doctor);
  EXPECT_TRUE(doctor->engine().FetchAndCacheImageBlob(up + ".png"));
  EXPECT_EQ(*doctor->images().ReadAndDecryptLocalImage(up + ".png"), Image(10));
}

TEST_F(ImageBlobs, AFetchAsksOnlyWhenItCanAndWritesOnlyWhatOpens) {
  auto front = Station("inst-front");
  auto doctor = Station("inst-doctor");
  auto without_credentials = Station("inst-none", {.credentials = false});
  ASSERT_TRUE(front && doctor && without_credentials);
  // Blobs at the service: one sealed as stations seal them, one under another account's
  // key, and one of a file larger than the image store takes.
  const std::string good = Id(0x501);
  Upload(*front, good, 30);
  Round(*front);
  front->clock().Advance(std::chrono::seconds(1));
  Round(*front);  // the row's new url
  const auto seal = [&](const std::string& key_account, const std::string& bytes) {
    auto sealed =
        security::EncryptBytes(security::DeriveRecoveryWrapKey(key_account, account_.api_key,
                                                               security::kCloudImageBlobLabel),
                               bytes);
    EXPECT_TRUE(sealed);
    return Json{{"data", security::Base64Encode(*sealed, security::Padding::kPadded)}}.dump();
  };
  const std::string other = "019a0000-0000-7000-8000-0000000000aa";
  const std::string large = "019a0000-0000-7000-8000-0000000000bb";
  for (const auto& [uuid, body] :
       {std::pair{other, seal("another-account", Image(1))},
        std::pair{large, seal(account_.id, Image(2, imagestore::kMaxImageBytes + 1))}}) {
    auto put =
        front->cloud().Call("POST", fmt::format("/v1/clinics/sync/uploads/{}/blob", uuid), body);
    ASSERT_TRUE(put && put->status == 200) << (put ? put->body : put.error().message);
  }
  Round(*doctor);
  ASSERT_TRUE(doctor->Exec(fmt::format(
      "INSERT INTO uploads (uuid, filename, url, created_at, updated_at) VALUES "
      "('{0}', 'other.png', 'cloud:{0}', '{2}', '{2}'), ('{1}', 'large.png', 'cloud:{1}', "
      "'{2}', '{2}'), ('no-copy', 'no-copy.png', NULL, '{2}', '{2}'), "
      "('unsafe', '../unsafe.png', 'cloud:unsafe', '{2}', '{2}')",
      other, large, helpers::FormatISOTimestamp(doctor->clock().Now()))));
  TakeBlobCalls();
  log_.Take();

  // An engine of the doctor's database without a server address.
  sync::EngineOptions no_endpoint_options;
  no_endpoint_options.images =
      std::shared_ptr<imagestore::ImageStore>(std::shared_ptr<void>(), &doctor->images());
  auto no_endpoint = sync::NewEngine(
      doctor->pool(), doctor->db().dir(),
      [&]() -> Result<sync::CallCredentials> {
        return sync::CallCredentials{account_.id, account_.api_key, "inst-doctor"};
      },
      sync::ClientOptions{}, std::move(no_endpoint_options));

  struct Case {
    const char* name;
    sync::Engine* engine;
    std::string file;
    bool fetched;
    std::size_t requests;
    std::string logged;  // the one line, empty for none
  };
  const Case cases[] = {
      {"no upload row", &doctor->engine(), "absent.png", false, 0, ""},
      {"no cloud copy", &doctor->engine(), "no-copy.png", false, 0, ""},
      {"a name the image store calls unsafe", &doctor->engine(), "../unsafe.png", false, 0, ""},
      {"no credentials", &without_credentials->engine(), good + ".png", false, 0, ""},
      {"no server address", no_endpoint.get(), good + ".png", false, 0, ""},
      {"sealed under another account's key", &doctor->engine(), "other.png", false, 1,
       fmt::format("sync: failed to decrypt cloud blob for upload {}: {}", other,
                   security::kAuthFailedText)},
      {"larger than the image store takes", &doctor->engine(), "large.png", false, 1,
       fmt::format("sync: failed to cache cloud blob for upload {}: image too large: {} bytes "
                   "(max 10 MB)",
                   large, imagestore::kMaxImageBytes + 1)},
      {"a good blob", &doctor->engine(), good + ".png", true, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.engine->FetchAndCacheImageBlob(c.file), c.fetched);
    EXPECT_EQ(TakeBlobCalls().size(), c.requests);
    auto lines = log_.Take();
    EXPECT_EQ(lines,
              c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
    auto written = doctor->images().ReadAndDecryptLocalImage(c.file);
    if (c.fetched) {
      ASSERT_TRUE(written) << written.error().message;
      EXPECT_EQ(*written, Image(30));
    } else if (c.file.find('/') == std::string::npos) {
      EXPECT_FALSE(written) << "nothing written";
    }
  }
}

// The clinic server's image route of a station that lacks the file asks the engine, which
// fetches the blob once for two requests at the same time; both are served the image.
TEST_F(ImageBlobs, AMissingImageIsFetchedOnceAndServedByTheImageRoute) {
  protect::FakeProtector protector;
  ServerHarness::Options options;
  options.image_protector = &protector;
  auto server = ServerHarness::Create(options);
  ASSERT_TRUE(server) << server.error().message;
  auto& h = **server;
  auto front = Station("inst-front");
  auto doctor = Station("inst-doctor", {.database = &h.db(), .image_store = h.image_store()});
  ASSERT_TRUE(front && doctor);
  sync::Engine* engine = &doctor->engine();
  h.manager().SetImageFetcher(
      [engine](const std::string& name) { return engine->FetchAndCacheImageBlob(name); });

  const std::string photo = Id(0x601);
  Upload(*front, photo, 20);
  Round(*front);
  front->clock().Advance(std::chrono::seconds(1));
  Round(*front);
  Round(*doctor);
  ASSERT_EQ(doctor->Value(fmt::format("SELECT url FROM uploads WHERE uuid = '{}'", photo)),
            "cloud:" + photo);
  TakeBlobCalls();

  // The download waits until the second request waits for it.
  hold_ = [engine, name = photo + ".png"] {
    for (int i = 0; i < 2000 && engine->fetches().Waiting(name) < 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  const std::string token = h.StationToken();
  const std::string ca = (h.data_dir() / "server.crt").string();
  auto get = [&](long& status, std::string& body) {
    CURL* curl = curl_easy_init();
    const std::string url = fmt::format("https://127.0.0.1:{}/images/{}.png", kServerPort, photo);
    curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t size, size_t n, void* out) -> size_t {
          static_cast<std::string*>(out)->append(p, size * n);
          return size * n;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl) == CURLE_OK) {
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  };
  long status[2] = {0, 0};
  std::string body[2];
  {
    std::jthread first([&] { get(status[0], body[0]); });
    std::jthread second([&] { get(status[1], body[1]); });
  }
  hold_ = nullptr;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(status[i], 200) << body[i];
    EXPECT_EQ(body[i], Image(20));
  }
  EXPECT_EQ(TakeBlobCalls(), std::vector<std::string>{"GET"});
  EXPECT_EQ(*doctor->images().ReadAndDecryptLocalImage(photo + ".png"), Image(20));
  EXPECT_TRUE(log_.Take().empty());
}

}  // namespace
}  // namespace norvessa::testing
