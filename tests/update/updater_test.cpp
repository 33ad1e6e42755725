// The self-update against the real cloud program: releases published with its own command
// and a key pair of this test, the station's check, and the download into a private folder
// that is checked before anything of it is used. Answers the real service never gives (an
// "http://" address, a body without a length, a hostile package it refuses to publish) come
// from a loopback HTTPS server; a stall comes from a TCP proxy between the two.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "core/archive/writer.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "modules/httpclient/testing/tls_server.h"
#include "modules/update/digest.h"
#include "modules/update/package.h"
#include "modules/update/updater.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

namespace fs = std::filesystem;
using update::UpdateInfo;
using update::UpdaterApp;
using update::UpdaterOptions;

// 2 MiB of random bytes hardly compress, so the package stays far larger than the 128 and 256 KiB
// after which the proxies below fall silent.
constexpr std::size_t kProgramSize = 2u << 20;

// Forwards one connection at a time to the service, and stops passing the service's bytes
// on once `limit` of them have gone through, holding both connections open.
class StallingProxy {
 public:
  // Binds to port 0 so that the kernel picks a free one, which getsockname then reads back for
  // port(). The thread starts last because Run uses the listening socket at once.
  StallingProxy(int upstream_port, std::size_t limit) : upstream_(upstream_port), limit_(limit) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  // The flag ends both loops within one 100 ms poll, even while a stalled connection is held open.
  // The listening socket is closed only after the join, so the thread cannot poll a descriptor
  // number that has been reused.
  ~StallingProxy() {
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
  }
  int port() const { return port_; }

 private:
  // Handles a connection to its end before accepting the next; others wait in the listen backlog
  // meanwhile.
  void Run() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The timeout is what lets the loop look at stop_ again when nobody connects.
      if (::poll(&p, 1, 100) <= 0) continue;
      int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<std::uint16_t>(upstream_));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) Pump(client, server);
      ::close(server);
      ::close(client);
    }
  }
  // Copies bytes both ways until one side closes or the proxy stops. The count starts at zero for
  // each connection, and as TLS passes through unopened, the handshake counts towards the limit
  // too.
  void Pump(int client, int server) {
    std::size_t passed = 0;
    char buf[16384];
    while (!stop_) {
      // Once the limit is reached the service's side is polled for no events, so its data stays
      // unread and the client sees silence, not a closed connection. Bytes from the client are
      // still forwarded.
      pollfd p[2] = {{client, POLLIN, 0}, {server, passed < limit_ ? short(POLLIN) : short(0), 0}};
      if (::poll(p, 2, 100) <= 0) continue;
      if (p[0].revents & (POLLIN | POLLHUP)) {
        ssize_t n = ::read(client, buf, sizeof buf);
        if (n <= 0) return;
        (void)::write(server, buf, static_cast<std::size_t>(n));
      }
      if (p[1].revents & (POLLIN | POLLHUP)) {
        // The read is capped at what the limit has left: with 262144 allowed and 260000 passed, at
        // most 2144 bytes are taken, so the count cannot overshoot and the subtraction cannot
        // wrap.
        ssize_t n = ::read(server, buf, std::min(sizeof buf, limit_ - passed));
        if (n <= 0) return;
        (void)::write(client, buf, static_cast<std::size_t>(n));
        passed += static_cast<std::size_t>(n);
      }
    }
  }
  int upstream_;
  std::size_t limit_;
  int listen_fd_ = -1;
  int port_ = 0;
  // Written by the destructor's thread and read by the proxy's, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A package with the fields its signature was made over. Tests change one member and leave the
// others, which is how a release signed for something else is made.
struct Built {
  fs::path file;
  update::ReleaseFields fields;
  std::string signature;
};

// Each test gets its own service, account, key pair and folder tree. Stations made by Station()
// share one emitter, so events_ collects what all of them send, and a test with several stations
// clears it before the part it examines.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    StartService({});
    auto keys = update::GenerateKeyPair();
    ASSERT_TRUE(keys) << keys.error().message;
    keys_ = *keys;
    root_ = *MakePrivateTempDir("nv-updater-test");
    downloads_ = root_ / "install";
    fs::create_directories(downloads_);
    // Only the "data" part of a frame is kept. The lock is needed because a download may run on
    // another thread, as in the test of two updates at once.
    emitter_.SetSink([this](std::string frame) {
      Json j = Json::parse(frame);
      std::lock_guard lock(mu_);
      events_.push_back(j["data"]);
    });
    emitter_.SetReady(true);
  }
  void TearDown() override {
    // The path is still empty when SetUp skipped, since GoogleTest runs TearDown even then.
    if (!root_.empty()) fs::remove_all(root_);
  }

  // May be called again within a test to replace the service by one with other arguments. The
  // account is replaced along with it, so Check() uses the credentials of the service now running.
  void StartService(std::vector<std::string> serve_args) {
    CloudService::Options options;
    options.serve_args = std::move(serve_args);
    auto started = CloudService::Start(options);
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
  }

  // The package of a program of random bytes, signed with `keys` (the test's own when null).
  Built Build(const std::string& version, const std::string& arch = "x86_64",
              std::size_t program_size = kProgramSize) {
    // The program stays in root_ under this predictable name; the publishing test reads it again
    // to pack it by hand.
    fs::path exe = root_ / ("program-" + version + "-" + arch);
    EXPECT_TRUE(WriteFileAtomic(exe, RandomBytes(program_size), 0755));
    Built b;
    b.file = root_ / ("norvessa-" + version + "-" + arch + ".zip");
    EXPECT_TRUE(update::WritePackage(exe, version, "linux", arch, b.file));
    return Signed(b.file, version, arch);
  }
  // Digests the file as it lies on disk and signs that together with the version and arch given.
  // Neither is compared with the package.json inside, so a caller can sign a package for a version
  // it does not hold.
  Built Signed(const fs::path& file, const std::string& version, const std::string& arch = "x86_64",
               const update::KeyPair* keys = nullptr) {
    Built b;
    b.file = file;
    auto d = update::DigestFile(file);
    EXPECT_TRUE(d);
    b.fields = {version, "linux", arch, d->sha256, d->size};
    b.signature = *update::SignRelease((keys ? *keys : keys_).private_pem, b.fields);
    return b;
  }

  // Passes the test's own public key whatever key made the signature, so a release signed by
  // another pair must fail verification.
  Result<std::string> Publish(const Built& b, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"release",    "publish",       "--package",
                                     b.file.string(), "--version",   b.fields.version,
                                     "--platform", b.fields.platform, "--arch",
                                     b.fields.arch, "--update-public-key", keys_.public_key};
    // An empty signature leaves the option out altogether, which is the case of an unsigned
    // release.
    if (!b.signature.empty()) args.insert(args.end(), {"--signature", b.signature});
    args.insert(args.end(), extra.begin(), extra.end());
    return service_->Command(args);
  }

  // Port 0 stands for the service's own; another port leads to a loopback server instead.
  std::string Endpoint(int port = 0) const {
    return "https://localhost:" + std::to_string(port ? port : service_->port()) + "/";
  }

  // Makes a started station that trusts the test's key and the service's CA. Its install step is
  // replaced by one that records the folder and succeeds if the package is there, so a successful
  // download ends in "restarting" with nothing really installed.
  std::unique_ptr<UpdaterApp> Station(std::function<void(UpdaterOptions&)> tweak = nullptr,
                                      std::function<Status()> backup = [] { return Ok(); },
                                      const std::string& version = "1.0.17", int port = 0) {
    UpdaterOptions o;
    o.public_key = keys_.public_key;
    o.trust = httpclient::Trust::CustomCa(*ReadFile(service_->ca_file()));
    o.download_parent = downloads_;
    // Short, so that the tests of a silent connection end quickly; a test that needs a download to
    // be still running has to act within this time.
    o.stall_limit = std::chrono::seconds(2);
    // Stands where the install will: it finds the checked package in the private folder.
    o.install = [this](const fs::path& folder, const UpdateInfo&) -> Status {
      installed_from_ = folder;
      if (!fs::exists(folder / update::kPackageFileName)) return Failf("no package to install");
      return Ok();
    };
    // Runs after the defaults are set, so a test can override any of them, and before the options
    // are moved into the app.
    if (tweak) tweak(o);
    auto app = update::NewUpdaterApp(version, Endpoint(port), [] {}, std::move(backup),
                                     std::move(o));
    app->Startup(&emitter_);
    return app;
  }

  std::optional<UpdateInfo> Check(UpdaterApp& app) {
    return app.CheckForUpdate(account_.id, account_.api_key);
  }

  // Returns a copy, so a test can walk the events while a download may still be adding to them.
  std::vector<Json> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  void ClearEvents() {
    std::lock_guard lock(mu_);
    events_.clear();
  }
  // Looks at the parent of the private download folders, so it also fails if a successful
  // install's folder has not been removed.
  bool NoFolderLeft() const { return fs::is_empty(downloads_); }

  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
  update::KeyPair keys_;
  fs::path root_, downloads_, installed_from_;
  bridge::EventEmitter emitter_;
  // Guards events_, which the emitter's sink fills and the tests read and clear.
  std::mutex mu_;
  std::vector<Json> events_;
};

TEST_F(UpdaterTest, APublishedReleaseIsOfferedAndDownloadedWhole) {
  Built b = Build("1.0.18");
  ASSERT_TRUE(Publish(b, {"--notes", "Faster start", "--date", "2026-12-01"}));
  auto app = Station();
  auto offered = Check(*app);
  ASSERT_TRUE(offered);
  EXPECT_EQ(offered->version, "1.0.18");
  EXPECT_EQ(offered->releaseNotes, "Faster start");
  EXPECT_EQ(offered->releaseDate, "2026-12-01");
  EXPECT_EQ(offered->checksum, b.fields.sha256);
  EXPECT_EQ(offered->size, b.fields.size);
  EXPECT_EQ(offered->signature, b.signature);
  EXPECT_TRUE(offered->downloadUrl.starts_with("https://"));
  // Compared as JSON, which covers all the fields that are serialised in one step.
  EXPECT_EQ(jsonrec::ToJson(*app->GetPendingUpdate()), jsonrec::ToJson(*offered));

  ASSERT_TRUE(app->DownloadAndInstall()) << app->GetUpdateStatus().error;
  EXPECT_FALSE(installed_from_.empty());
  EXPECT_EQ(app->GetUpdateStatus().state, "restarting");

  // One event as the download starts, one per piece received, then the states in order.
  auto events = Events();
  // The least possible is five: the start, one piece, and the three states after the download.
  ASSERT_GT(events.size(), 4u);
  EXPECT_EQ(events.front()["state"], "downloading");
  EXPECT_FALSE(events.front().contains("bytesDone"));
  std::int64_t last = 0;
  std::size_t pieces = 0;
  // Starts past the opening event, which has no byte count, and stops at the first event of
  // another state. The index is used again below to find the states that follow.
  std::size_t i = 1;
  for (; i < events.size() && events[i]["state"] == "downloading"; ++i, ++pieces) {
    std::int64_t done = events[i]["bytesDone"];
    // Strictly greater: an event that brought no new bytes would fail here.
    EXPECT_GT(done, last) << "event " << i;
    EXPECT_LE(done - last, static_cast<std::int64_t>(update::kPieceSize));
    EXPECT_EQ(events[i]["bytesTotal"], b.fields.size);
    last = done;
  }
  EXPECT_EQ(last, b.fields.size);
  // No event may advance by more than one piece, so there must be at least size divided by piece
  // size of them. The division rounds down: a package of two and a half pieces asks for two,
  // though three are needed.
  EXPECT_GE(pieces, static_cast<std::size_t>(b.fields.size) / update::kPieceSize);
  EXPECT_EQ(events[i - 1]["progress"], 100.0);
  // Exactly three events follow the last piece, so a repeated or additional state fails too.
  ASSERT_EQ(events.size(), i + 3);
  EXPECT_EQ(events[i]["state"], "backing_up");
  EXPECT_EQ(events[i + 1]["state"], "applying");
  EXPECT_EQ(events[i + 2]["state"], "restarting");
  EXPECT_FALSE(events[i + 2].contains("warning"));

  // The package route is public: the request carried no key and named no account.
  std::string log = service_->Log();
  // The blank right after "account=" matters: an account id would stand between the two and the
  // search would fail.
  auto at = log.find("GET /v1/updates/packages/" + b.fields.sha256 + " 200 account= ");
  EXPECT_NE(at, std::string::npos) << log;
}

// Each release departs from a good one in a single respect, so that the refusal named in its case
// can be tied to that departure.
TEST_F(UpdaterTest, PublishRefusesWhatIsNotSignedForWhatItHolds) {
  auto other_keys = *update::GenerateKeyPair();
  Built good = Build("1.0.18");
  Built unsigned_release = good;
  unsigned_release.signature.clear();
  // Same file and same version as the good release; only the signing key differs.
  Built other_key = Signed(good.file, "1.0.18", "x86_64", &other_keys);
  Built other_version = good;
  other_version.fields.version = "1.0.19";  // signed for 1.0.18
  Built inner_differs = Signed(good.file, "1.0.19");  // package.json says 1.0.18

  // A package with a file it does not list, signed properly.
  fs::path extra = root_ / "extra.zip";
  {
    auto w = archive::Writer::Create(extra);
    ASSERT_TRUE(w);
    auto d = update::DigestFile(root_ / "program-1.0.18-x86_64");
    update::PackageManifest m;
    m.version = "1.0.20";
    m.platform = "linux";
    m.arch = "x86_64";
    // The manifest lists the program correctly, with its true digest and size, so the script added
    // below is the only thing wrong with this package.
    m.files.push_back({"norvessa", d->sha256, d->size, 0755});
    ASSERT_TRUE(w->AddBytes("package.json", jsonrec::ToJson(m).dump()));
    ASSERT_TRUE(w->AddFile("norvessa", root_ / "program-1.0.18-x86_64"));
    ASSERT_TRUE(w->AddBytes("run-me.sh", "#!/bin/sh\n"));
    ASSERT_TRUE(w->Close());
  }
  // The signature covers the finished zip, script included, so it verifies and the refusal has to
  // come from comparing the contents with the manifest.
  Built extra_file = Signed(extra, "1.0.20");

  struct Case {
    std::string name;
    const Built* release;
    std::string refusal;
  };
  const Case cases[] = {
      {"unsigned", &unsigned_release, "--signature is required"},
      {"another key", &other_key, "signature does not verify"},
      {"signed for another version", &other_version, "signature does not verify"},
      {"package.json names another version", &inner_differs, "version \"1.0.18\""},
      {"unlisted file", &extra_file, "\"run-me.sh\" is not listed"},
  };
  for (const Case& c : cases) {
    // The refusal is looked for anywhere in the message, so the service may put other words around
    // it.
    auto published = Publish(*c.release);
    ASSERT_FALSE(published) << c.name;
    EXPECT_NE(published.error().message.find(c.refusal), std::string::npos)
        << c.name << ": " << published.error().message;
  }
  // Nothing was stored: the station is offered nothing, and no package lies in the folder.
  auto app = Station();
  EXPECT_FALSE(Check(*app));
  // The folder may not exist at all if the service has stored no package yet; both states count as
  // nothing stored.
  EXPECT_TRUE(!fs::exists(service_->data_dir() / "packages") ||
              fs::is_empty(service_->data_dir() / "packages"));
}

TEST_F(UpdaterTest, TheCheckKeepsOnlyAReleaseSignedForThisStation) {
  // Published alone first, so that the check below has only a release for another arch to find.
  ASSERT_TRUE(Publish(Build("1.0.18", "aarch64")));
  auto app = Station();
  EXPECT_FALSE(Check(*app)) << "another arch";

  ASSERT_TRUE(Publish(Build("1.0.18")));
  auto other_keys = *update::GenerateKeyPair();
  // Asks the same service about the same release; only the key the station was built with differs,
  // so the signature check is what drops the offer.
  auto other_station = Station([&](UpdaterOptions& o) { o.public_key = other_keys.public_key; });
  EXPECT_FALSE(Check(*other_station)) << "built with another key";
  // A key of blanks must lead to no offer, not to an offer accepted without a signature check.
  auto unkeyed = Station([](UpdaterOptions& o) { o.public_key = "   "; });
  EXPECT_FALSE(Check(*unkeyed)) << "no usable key";
  EXPECT_FALSE(app->CheckForUpdate(account_.id, "wrong key")) << "refused API key";
  EXPECT_FALSE(app->CheckForUpdate("", account_.api_key)) << "no account";
  // The one accepted check comes last and shows that the release was there to be found while the
  // calls above returned nothing.
  EXPECT_TRUE(Check(*app));
  EXPECT_TRUE(Events().empty()) << "the check emits nothing";
}

TEST_F(UpdaterTest, AQueryWithoutPlatformOrArchIsRefusedByName) {
  // Each query leaves out one parameter and must be answered with the name of that one: with only
  // the arch given, the error is "platform is required".
  for (auto [query, missing] : {std::pair{"&arch=x86_64", "platform"}, {"&platform=linux", "arch"}}) {
    auto answer = service_->Request(
        "GET", "/v1/clinics/updates/latest?accountId=" + account_.id + query,
        {{"X-Api-Key", account_.api_key}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(answer->json().value("error", ""), std::string(missing) + " is required");
  }
  // Sixty-four hex digits have the form of a digest but match no package, while "latest" does not
  // have that form; both get the same 404.
  auto none = service_->Request("GET", "/v1/updates/packages/" + std::string(64, 'a'), {});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
  auto not_digest = service_->Request("GET", "/v1/updates/packages/latest", {});
  ASSERT_TRUE(not_digest);
  EXPECT_EQ(not_digest->status, 404);
}

// A real signed descriptor is fetched from the service, altered, and served by a loopback server
// whose answer the test switches. A refused answer must return nothing and leave the descriptor
// accepted before it in place.
TEST_F(UpdaterTest, AnswersThatAreNotASignedDescriptorGiveNullAndKeepTheEarlierOne) {
  Built b = Build("1.0.18");
  ASSERT_TRUE(Publish(b));
  auto cert = httpclient::testing::MakeCaAndLeaf();
  Json descriptor;
  {
    auto app = Station();
    auto offered = Check(*app);
    ASSERT_TRUE(offered);
    descriptor = jsonrec::ToJson(*offered);
  }
  Json http_descriptor = descriptor;
  // Only the address changes and the signature is kept. The address is not among the signed
  // fields, so it is the scheme that has to be refused here.
  http_descriptor["downloadUrl"] = "http://localhost/v1/updates/packages/" + b.fields.sha256;
  Json upper_https = descriptor;
  upper_https["downloadUrl"] = "HTTPS://localhost:1/x";
  // Selects the server's answer; the test changes it while the server is running, hence atomic.
  std::atomic<int> answer{0};
  httpclient::testing::TlsServer server(cert.leaf, [&](const httpclient::testing::Received&) {
    using A = httpclient::testing::TlsServer::Answer;
    switch (answer.load()) {
      case 0: return A{200, {}, http_descriptor.dump()};
      case 1: return A{204, {}, ""};
      case 2: return A{404, {}, R"({"error":"not found"})"};
      case 3: return A{200, {}, "<html>not json</html>"};
      default: return A{200, {}, upper_https.dump()};
    }
  });
  // Trusts the loopback server's CA in place of the service's. The backup can be null because this
  // test downloads nothing.
  auto app = Station(
      [&](UpdaterOptions& o) { o.trust = httpclient::Trust::CustomCa(cert.ca.cert_pem); }, nullptr,
      "1.0.17", server.port());
  EXPECT_FALSE(Check(*app)) << "http:// address";
  // Checked before any good answer has come, so there is no earlier descriptor that could hide a
  // wrongly kept one.
  EXPECT_FALSE(app->GetPendingUpdate());
  // Gives the station a descriptor to keep. Its address in capitals also lets the loop below tell
  // it from the one in answer 0.
  answer = 4;
  auto upper = Check(*app);
  ASSERT_TRUE(upper) << "HTTPS in capitals";
  for (int a : {0, 1, 2, 3}) {
    answer = a;
    EXPECT_FALSE(Check(*app)) << "answer " << a;
    ASSERT_TRUE(app->GetPendingUpdate()) << "answer " << a;
    EXPECT_EQ(app->GetPendingUpdate()->downloadUrl, "HTTPS://localhost:1/x") << "answer " << a;
  }
}

TEST_F(UpdaterTest, AStationBelowTheServiceMinimumIsStillOfferedTheRelease) {
  // Replaces the service that SetUp started. The station reports 1.0.17, below this minimum, and
  // must still be able to fetch the release that would lift it above.
  StartService({"--min-app-version", "2.0.0"});
  Built b = Build("2.0.0");
  ASSERT_TRUE(Publish(b));
  auto app = Station();
  ASSERT_TRUE(Check(*app));
  EXPECT_TRUE(app->DownloadAndInstall()) << app->GetUpdateStatus().error;
}

// Each case downloads a pending descriptor the test sets itself, from the service, from the
// loopback server or through the stalling proxy, and ends as it says. No folder is left.
TEST_F(UpdaterTest, DownloadCases) {
  Built good = Build("1.0.18");
  ASSERT_TRUE(Publish(good));
  UpdateInfo base;
  {
    auto app = Station();
    auto offered = Check(*app);
    ASSERT_TRUE(offered);
    // The real offer, from which each case is made by changing what it tests and leaving the rest
    // valid.
    base = *offered;
  }
  auto cert = httpclient::testing::MakeCaAndLeaf();
  // Hostile packages the service would never publish, signed with the test's key.
  auto craft = [&](const std::string& name, std::vector<std::pair<std::string, std::string>> add,
                   const std::string& program) {
    // The manifest lists one program with the digest and size of `program`, while the zip receives
    // whatever `add` holds. Where the two disagree, the package is properly signed but its
    // contents do not fit its manifest.
    fs::path p = root_ / (name + ".zip");
    auto w = archive::Writer::Create(p);
    update::Sha256Stream h;
    h.Update(program);
    update::PackageManifest m;
    m.version = "1.0.18";
    m.platform = "linux";
    m.arch = "x86_64";
    m.files.push_back({"norvessa", h.Finish(), static_cast<std::int64_t>(program.size()), 0755});
    EXPECT_TRUE(w->AddBytes("package.json", jsonrec::ToJson(m).dump()));
    for (auto& [n, bytes] : add) EXPECT_TRUE(w->AddBytes(n, bytes));
    EXPECT_TRUE(w->Close());
    return Signed(p, "1.0.18");
  };
  Built extra = craft("extra", {{"norvessa", "program"}, {"lib.so", "x"}}, "program");
  Built escaping = craft("escaping", {{"norvessa", "program"}, {"../norvessa", "x"}}, "program");
  // Lists the 7 bytes of "program" but stores the 15 of "another program" under that name.
  Built differs = craft("differs", {{"norvessa", "another program"}}, "program");
  std::string served;  // what the loopback server answers with
  bool announce = true;
  httpclient::testing::TlsServer server(cert.leaf, [&](const httpclient::testing::Received&) {
    httpclient::testing::TlsServer::Answer a{200, {"Content-Type: application/zip"}, served};
    a.announce_length = announce;
    return a;
  });
  // Points the descriptor at the loopback server and makes that server answer with the package.
  // Checksum, size and signature fit the served file, so only its contents can be at fault.
  auto loopback = [&](const Built& b) {
    UpdateInfo i = base;
    i.downloadUrl = server.Url("/package");
    i.checksum = b.fields.sha256;
    i.size = b.fields.size;
    i.signature = b.signature;
    served = *ReadFile(b.file);
    return i;
  };
  // Lets 262144 bytes through, enough for the handshake and the start of a package of about 2 MiB,
  // so the silence falls in the middle of the body.
  StallingProxy proxy(service_->port(), 256 * 1024);

  struct Case {
    std::string name;
    std::function<UpdateInfo()> descriptor;
    std::string error;  // empty: reaches "restarting"
    // Cases served by the loopback server need its CA; the others keep the service's, which
    // Station sets.
    bool loopback_trust = false;
  };
  // The descriptors are functions and run only when their case comes up, because some of them also
  // set what the server sends. Expected errors are compared as prefixes, so a case may give just
  // the beginning.
  std::vector<Case> cases = {
      {"no announced length",
       [&] {
         announce = false;
         return loopback(good);
       },
       "", true},
      {"longer than announced",
       [&] {
         UpdateInfo i = base;
         // The service still sends the full package, one byte more than the descriptor allows. The
         // signed size no longer fits either, but the length is what must be reported, as it is
         // noticed during the download.
         i.size -= 1;
         return i;
       },
       "download is larger than announced"},
      {"checksum in upper case",
       [&] {
         UpdateInfo i = base;
         // Ends in "restarting", so neither the checksum comparison nor the signature check may
         // depend on the letters' case.
         for (char& c : i.checksum) c = static_cast<char>(std::toupper(c));
         return i;
       },
       ""},
      {"empty checksum",
       [&] {
         UpdateInfo i = base;
         // An absent checksum must count as a mismatch, not as permission to skip the comparison;
         // the message shows nothing between "expected" and the comma.
         i.checksum.clear();
         return i;
       },
       "checksum mismatch: expected , got " + good.fields.sha256},
      {"signature over another digest",
       [&] {
         UpdateInfo i = base;
         auto f = good.fields;
         f.sha256 = std::string(64, '0');
         // A valid signature by the right key, but for a digest of 64 zeros. The checksum still
         // fits the file, so the download passes that comparison and fails at the signature.
         i.signature = *update::SignRelease(keys_.private_pem, f);
         return i;
       },
       "update signature does not verify"},
      {"extra file", [&] { return loopback(extra); },
       "update package is not valid: \"lib.so\" is not listed in package.json", true},
      {"escaping name", [&] { return loopback(escaping); }, "update package is not valid: ", true},
      {"file digest differs", [&] { return loopback(differs); },
       "update package is not valid: norvessa does not match its listed digest", true},
      {"older version",
       [&] {
         UpdateInfo i = base;
         // Set directly as pending, so the version has to be compared again at download time and
         // not only when the service is asked.
         i.version = "1.0.16";
         return i;
       },
       "update 1.0.16 is not newer than this version (1.0.17)"},
      {"the same version",
       [&] {
         UpdateInfo i = base;
         i.version = "1.0.17";
         return i;
       },
       "update 1.0.17 is not newer than this version (1.0.17)"},
      {"proxy goes silent",
       [&] {
         UpdateInfo i = base;
         // Same package and same host name, reached through the proxy's port; TLS still ends at
         // the service, so its certificate and CA apply unchanged.
         i.downloadUrl = "https://localhost:" + std::to_string(proxy.port()) +
                         "/v1/updates/packages/" + good.fields.sha256;
         return i;
       },
       "download stalled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restored before the descriptor is made, because the first case switches it off and later
    // cases expect a length.
    announce = true;
    UpdateInfo info = c.descriptor();
    auto app = Station([&](UpdaterOptions& o) {
      if (c.loopback_trust) o.trust = httpclient::Trust::CustomCa(cert.ca.cert_pem);
    });
    // Puts the descriptor in place without a check, which would have refused or replaced some of
    // them.
    app->setPending(info);
    ClearEvents();
    Status done = app->DownloadAndInstall();
    if (c.error.empty()) {
      EXPECT_TRUE(done) << done.error().message;
      EXPECT_EQ(app->GetUpdateStatus().state, "restarting");
      fs::remove_all(installed_from_);
    } else {
      ASSERT_FALSE(done);
      EXPECT_TRUE(done.error().message.starts_with(c.error)) << done.error().message;
    }
    EXPECT_TRUE(NoFolderLeft());
    if (c.name == "no announced length") {
      auto events = Events();
      ASSERT_GT(events.size(), 2u);
      // Event 0 marks the start and event 1 is the first piece. Without a length the total is -1
      // and the progress stays at 0 instead of being computed from it.
      EXPECT_EQ(events[1]["bytesTotal"], -1);
      EXPECT_EQ(events[1]["progress"], 0.0);
      // The loopback server sees the request itself, which lets the test confirm that the download
      // sends no API key.
      EXPECT_TRUE(server.requests().back().Header("x-api-key").empty());
    }
  }
}

TEST_F(UpdaterTest, TheServiceStoppingMidTransferIsAReadError) {
  // Larger than what the loopback socket buffers can hold between the two.
  Built b = Build("1.0.18", "x86_64", 32u << 20);
  ASSERT_TRUE(Publish(b));
  auto app = Station();
  ASSERT_TRUE(Check(*app));
  std::atomic<bool> killed{false};
  // Replaces the sink from SetUp, so events_ records nothing from here on; progress events serve
  // as the trigger instead.
  emitter_.SetSink([&](std::string frame) {
    Json j = Json::parse(frame);
    // The opening event has no byte count and reads as 0, so the service is killed only after part
    // of the body has arrived. The flag keeps later events from killing it again.
    if (!killed && j["data"].value("bytesDone", 0) > 0) {
      killed = true;
      (void)service_->Kill();
    }
  });
  Status done = app->DownloadAndInstall();
  ASSERT_FALSE(done);
  // A broken connection must be told apart from a silent one, which would be reported as "download
  // stalled".
  EXPECT_TRUE(done.error().message.starts_with("read error: ")) << done.error().message;
  EXPECT_EQ(app->GetUpdateStatus().state, "error");
  EXPECT_TRUE(NoFolderLeft());
  ASSERT_TRUE(app->GetPendingUpdate()) << "the descriptor stays after a failure";
}

TEST_F(UpdaterTest, OneUpdateAtATimeAndNoneWhileARestoreIsPrepared) {
  Built b = Build("1.0.18");
  ASSERT_TRUE(Publish(b));
  StallingProxy proxy(service_->port(), 128 * 1024);
  // Captured by reference, so the test can end the restore later without making another station.
  bool restoring = true;
  auto app = Station([&](UpdaterOptions& o) { o.restore_busy = [&] { return restoring; }; });
  Status none = app->DownloadAndInstall();
  // The restore is still marked as busy here, so this answer also shows that a missing descriptor
  // is reported first.
  EXPECT_EQ(none.error().message, "no pending update");
  ASSERT_TRUE(Check(*app));
  ClearEvents();
  Status busy = app->DownloadAndInstall();
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message, "An update can't start while a restore is being prepared");
  EXPECT_TRUE(Events().empty());

  restoring = false;
  UpdateInfo slow = *app->GetPendingUpdate();
  slow.downloadUrl = "https://localhost:" + std::to_string(proxy.port()) +
                     "/v1/updates/packages/" + b.fields.sha256;
  app->setPending(slow);
  // The launch policy forces a thread of its own; a deferred call would not begin until get(), and
  // the wait below would not end.
  auto first = std::async(std::launch::async, [&] { return app->DownloadAndInstall(); });
  while (app->GetUpdateStatus().bytesDone == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The first download's progress goes on until the proxy holds back the rest: the events
  // are cleared once it has stood still, so that what follows is the second call's alone.
  for (auto done = app->GetUpdateStatus().bytesDone;;) {
    // Two equal readings 300 ms apart count as standing still. That leaves most of the 2 second
    // stall limit for the second call, which must arrive before the first one gives up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto now = app->GetUpdateStatus().bytesDone;
    if (now == done) break;
    done = now;
  }
  ClearEvents();
  Status second = app->DownloadAndInstall();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "update already in progress");
  // The refused call must leave the status of the running download as it was.
  EXPECT_EQ(app->GetUpdateStatus().state, "downloading");
  EXPECT_TRUE(Events().empty());
  // Waits for the first download to end by itself, which also shows that the refused call did not
  // disturb it.
  EXPECT_EQ(first.get().error().message, "download stalled");
}

TEST_F(UpdaterTest, AFailedPreUpdateBackupWarnsAndTheUpdateGoesOn) {
  Built b = Build("1.0.18");
  ASSERT_TRUE(Publish(b));
  std::vector<std::string> lines;
  std::mutex lines_mu;
  // The earlier sink is put back once the download is over, as this one refers to variables of the
  // test.
  auto previous = log::SetSink([&](std::string_view line) {
    std::lock_guard lock(lines_mu);
    lines.emplace_back(line);
  });
  // Fails the backup with a known text, which has to reappear in both the warning and the log
  // line.
  auto server_station = Station(nullptr, [] { return Failf("no space left on the disk"); });
  ASSERT_TRUE(Check(*server_station));
  ClearEvents();
  ASSERT_TRUE(server_station->DownloadAndInstall());
  log::SetSink(previous);
  EXPECT_EQ(server_station->GetUpdateStatus().state, "restarting");
  const std::string warning =
      "The backup before the update failed: no space left on the disk. The update goes on; the "
      "earlier backups are kept.";
  auto events = Events();
  ASSERT_GE(events.size(), 3u);
  // Counted from the end, since the number of download events before these three varies. This one
  // is sent before the backup's result is known and so has no warning; the two after it must carry
  // it.
  EXPECT_EQ(events[events.size() - 3]["state"], "backing_up");
  EXPECT_FALSE(events[events.size() - 3].contains("warning"));
  EXPECT_EQ(events[events.size() - 2]["state"], "applying");
  EXPECT_EQ(events[events.size() - 2].value("warning", ""), warning);
  EXPECT_EQ(events.back()["state"], "restarting");
  EXPECT_EQ(events.back().value("warning", ""), warning);
  EXPECT_EQ(server_station->GetUpdateStatus().warning, warning);
  {
    std::lock_guard lock(lines_mu);
    // The log has its own wording, apart from the warning shown to the user, so it is checked
    // separately.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "update: pre-update backup failed, continuing with the update anyway: "
                        "no space left on the disk"),
              lines.end());
  }

  // A workstation's pre-update step backs nothing up and reports nothing.
  auto workstation = Station();
  ASSERT_TRUE(Check(*workstation));
  ClearEvents();
  ASSERT_TRUE(workstation->DownloadAndInstall());
  for (const Json& e : Events()) EXPECT_FALSE(e.contains("warning")) << e.dump();
  // The positive end of the check: without it, a run that sent no events would pass the loop
  // above.
  EXPECT_EQ(Events().back()["state"], "restarting");
}

TEST_F(UpdaterTest, NothingIsEmittedBeforeStartup) {
  Built b = Build("1.0.18");
  ASSERT_TRUE(Publish(b));
  // Built by hand because Station() calls Startup and supplies an install step; here the app has
  // neither an emitter nor an installer.
  UpdaterOptions o;
  o.public_key = keys_.public_key;
  o.trust = httpclient::Trust::CustomCa(*ReadFile(service_->ca_file()));
  o.download_parent = downloads_;
  auto app = update::NewUpdaterApp("1.0.17", Endpoint(), [] {}, [] { return Ok(); }, o);
  ASSERT_TRUE(app->CheckForUpdate(account_.id, account_.api_key));
  Status done = app->DownloadAndInstall();
  // The missing installer makes the update fail, and the download folder must still be gone
  // afterwards.
  EXPECT_EQ(done.error().message, update::kNoInstaller);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(NoFolderLeft());
  // The state is kept even when there is nowhere to send it, so a later query still learns of the
  // failure.
  EXPECT_EQ(app->GetUpdateStatus().state, "error");
}

}  // namespace
}  // namespace norvessa::testing
