// The support chat of a station against the real cloud service: the outbox, the chat's
// calls, the service's support endpoints, support's staff side, the log submission and the
// crash reporter's message. The service is the real program on loopback in this process's
// own network namespace.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/chrono.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/security/base64.h"
#include "modules/crashreport/report.h"
#include "modules/deviceauth/crypto.h"
#include "modules/logviewer/logviewer.h"
#include "modules/storage/credentials.h"
#include "modules/storage/storage.h"
#include "modules/support/support_app.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

namespace fs = std::filesystem;
using support::IsOffline;
using support::IsRejected;

// Exactly `size` bytes: the 8-byte PNG signature, then zeros, so Png(64) is the signature and 56
// zero bytes. It is no real picture, but the service tells the type from the leading bytes. The
// second resize cuts the signature itself for a size under 8.
std::string Png(std::size_t size) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  s.resize(std::max(size, s.size()), '\0');
  s.resize(size);
  return s;
}

std::string ServiceTimeForTest(TimePoint t) {
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", std::chrono::floor<std::chrono::seconds>(t));
}

std::string B64(std::string_view bytes) {
  return security::Base64Encode(bytes, security::Padding::kPadded);
}

// Address and port are put in network byte order here. Port 0 asks the system to choose one at
// bind.
sockaddr_in LoopbackAddress(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

// A listening socket on 127.0.0.1 and the port the system gave it.
int ListenOnLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = LoopbackAddress(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 16);
  // The socket was bound to port 0, so the port it really has is known only by asking for it after
  // the bind. It already listens, so a client may connect before the caller's accept thread runs.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// A TCP relay to the service that lets one exchange through and cuts the next: it relays
// the first connection until the station, having sent more than `first_request_bytes` and
// read the answer, writes again; it then closes it, and closes every later connection as
// soon as it arrives. The HTTP client keeps its connection open between requests, so the
// cut falls on the second request whatever connection it takes.
class CuttingProxy {
 public:
  // The listening socket is made before the thread that polls it, and port() is valid as soon as
  // the constructor returns.
  CuttingProxy(int target_port, std::size_t first_request_bytes)
      : target_(target_port), first_request_bytes_(first_request_bytes) {
    listen_ = ListenOnLoopback(port_);
    thread_ = std::jthread([this](std::stop_token stop) { Accept(stop); });
  }
  ~CuttingProxy() {
    // The accept thread goes first, so that no pump is added while the vector is cleared. Clearing
    // it destroys the jthreads, which asks each pump to stop and joins it; the listening socket is
    // closed when nobody polls it any more.
    thread_.request_stop();
    thread_.join();
    pumps_.clear();
    ::close(listen_);
  }
  int port() const { return port_; }

 private:
  void Accept(std::stop_token stop) {
    int count = 0;
    while (!stop.stop_requested()) {
      pollfd p{listen_, POLLIN, 0};
      // The 50 ms limit lets the loop notice a stop request while no connection comes.
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (++count > 1) {
        ::close(client);
        continue;
      }
      pumps_.emplace_back([this, client](std::stop_token s) { Pump(s, client); });
    }
  }
  // Relays one connection in both directions on its own thread and owns both descriptors, which it
  // closes however the loop ends. If the service can't be reached, the client is simply closed.
  void Pump(std::stop_token stop, int client) {
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = LoopbackAddress(target_);
    std::size_t from_client = 0;
    bool answered = false;
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      char buf[65536];
      bool done = false;
      while (!done && !stop.stop_requested()) {
        // Index 0 is the station and 1 the service, so `1 - i` below is the side to write to.
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0) continue;
        for (int i = 0; i < 2 && !done; ++i) {
          // A hang-up or an error is read as well: the read then returns 0 or less, which ends the
          // relay.
          if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          ssize_t n = ::read(p[i].fd, buf, sizeof buf);
          if (n <= 0) {
            done = true;
            break;
          }
          if (i == 0) {
            if (answered) {
              done = true;  // the second request: cut
              break;
            }
            // These are the bytes on the wire, TLS handshake included. The service's handshake
            // bytes come back while the count is still low, so they don't pass for the answer;
            // `first_request_bytes_` has to be more than the station sends before its first
            // request.
            from_client += static_cast<std::size_t>(n);
          } else if (from_client > first_request_bytes_) {
            answered = true;
          }
          // A short write ends the relay, since the bytes left over are not kept anywhere.
          if (::write(p[1 - i].fd, buf, static_cast<std::size_t>(n)) != n) done = true;
        }
      }
    }
    ::close(server);
    ::close(client);
  }

  int target_;
  std::size_t first_request_bytes_;
  int listen_ = -1;
  int port_ = 0;
  // The accept thread alone adds to it, and the destructor clears it after joining that thread, so
  // it needs no lock.
  std::vector<std::jthread> pumps_;
  std::jthread thread_;
};

// One station of a clinic: its secrets store with the account's credentials, its device
// identity, and its chat over the data folder.
struct Station {
  fs::path dir;
  // The device manager is given a pointer to it, so it is declared before the manager and
  // destroyed after it.
  protect::FakeProtector protector;
  std::shared_ptr<storage::CredentialsProvider> credentials;
  std::shared_ptr<deviceauth::Manager> manager;
  std::unique_ptr<support::SupportApp> app;
  bridge::EventEmitter events;
  // Guards `emitted`, which the event sink fills while a test polls it.
  std::mutex mu;
  std::vector<Json> emitted;  // the "support:event" payloads

  // A copy, so a test can look through it while further events arrive. Events are only appended,
  // so an index found in one copy holds in a later one.
  std::vector<Json> Events() {
    std::lock_guard lock(mu);
    return emitted;
  }
  // Reads the outbox itself and not the chat, so it makes no call to the service.
  std::vector<support::OutboxItem> Pending() { return app->outbox().List().value(); }
};

class SupportChatTest : public ::testing::Test {
 public:  // the cases of the table below reach it too
  void SetUp() override {
    // After a skip TearDown still runs, with no stations, no service and an empty `root_`.
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    root_ = MakePrivateTempDir("support-chat-test").value();
    token_ = RandomHex(32);
    token_file_ = root_ / "staff.tokens";
    // The file holds the SHA-256 of the token's text in hex, one per line, while requests carry
    // the token itself. The mode has to be 0600, or the service refuses to start.
    ASSERT_TRUE(WriteFileAtomic(token_file_, HexEncode(deviceauth::Sha256(token_)) + "\n", 0600));
    CloudService::Options options;
    options.serve_args = {"--staff-token-file", token_file_.string()};
    // A derived fixture's constructor has run before SetUp, so its arguments are in place by now.
    options.serve_args.insert(options.serve_args.end(), extra_serve_args_.begin(),
                              extra_serve_args_.end());
    auto started = CloudService::Start(options);
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount("Clinique des Pins");
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
    ca_pem_ = ReadFile(service_->ca_file()).value();
  }
  void TearDown() override {
    // A live channel's loop ends before the events it emits into go.
    for (auto& s : stations_) {
      if (s->app) s->app->Shutdown();
    }
    // The stations go while the service still runs, and the folder goes last, when neither has
    // files in it any more. The error code keeps a failed removal from throwing.
    stations_.clear();
    service_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Port 0 means the service itself. Another port leads to a relay, or to nothing, as with port 1.
  std::string Endpoint(int port = 0) const {
    return "https://127.0.0.1:" + std::to_string(port == 0 ? service_->port() : port) + "/";
  }
  httpclient::Trust Trust() const { return httpclient::Trust::CustomCa(ca_pem_); }

  // A station of `account` (the test's clinic when empty) whose chat talks to `endpoint`.
  Station& MakeStation(const std::string& name, std::optional<CloudAccount> account = {},
                       std::string endpoint = "", bool with_credentials = true) {
    auto s = std::make_unique<Station>();
    s->dir = root_ / name;
    EXPECT_TRUE(EnsureDir(s->dir, 0700));
    auto store = storage::NewStorageService(s->dir / "storage", s->protector).value();
    s->credentials = std::make_shared<storage::CredentialsProvider>(
        std::shared_ptr<storage::StorageService>(std::move(store)));
    // The account is read at the time of the call, so a test that reassigns `account_` gets its
    // later stations in the new clinic.
    CloudAccount a = account.value_or(account_);
    if (with_credentials) {
      EXPECT_TRUE(s->credentials->SetAccountCredentials(a.id, a.api_key));
    }
    deviceauth::ManagerOptions o;
    o.credentials = s->credentials;
    o.protector = &s->protector;
    o.cloud_public_key = service_->public_key();
    // The same machine id for all stations: what sets two of them apart is the installation kept
    // in their own storage folders.
    o.machine_id = [] { return Result<std::string>("0190d0a0-0000-7000-8000-00000000beef"); };
    // The manager gets the service's own address even when the chat goes through a relay, so a
    // relay stands in the way of the chat alone.
    s->manager = deviceauth::NewManager(s->dir, Endpoint(), std::move(o));
    Reopen(*s, endpoint.empty() ? Endpoint() : endpoint);
    // The Station lives on the heap, so the raw pointer stays good when its unique_ptr moves into
    // `stations_`. Frames of other events are dropped, and of the support event just its data is
    // kept.
    s->events.SetSink([st = s.get()](std::string frame) {
      Json j = Json::parse(frame, nullptr, false);
      std::lock_guard lock(st->mu);
      if (j.value("event", "") == support::kSupportEvent) st->emitted.push_back(j["data"]);
    });
    s->events.SetReady(true);
    s->app->Startup(&s->events);
    stations_.push_back(std::move(s));
    return *stations_.back();
  }
  // The station's chat made again over its folder (a restart), talking to `endpoint`.
  void Reopen(Station& s, const std::string& endpoint, std::shared_ptr<const Clock> clock = {}) {
    support::SupportAppOptions o;
    o.client.trust = Trust();
    o.live_channel = false;  // the live channel's own tests turn it on
    if (clock) o.clock = std::move(clock);
    // The new chat is made before the assignment destroys the old one. Nothing is handed over in
    // memory: queued messages come back from the outbox file in the station's folder. A null
    // `clock` leaves the default one.
    s.app = support::NewSupportApp(s.dir, s.manager, endpoint, std::move(o));
    s.app->Startup(&s.events);
  }

  Result<HttpAnswer> Staff(const std::string& method, const std::string& path,
                           const std::string& body = "", const std::string& token = "") const {
    // `path` is what follows the collection: empty for the list of conversations, "/<account id>"
    // for one of them, with an action after that. An empty `token` stands for the fixture's valid
    // one.
    return service_->Request(method, "/v1/staff/support/conversations" + path,
                             {{"Authorization", "Bearer " + (token.empty() ? token_ : token)},
                              {"Content-Type", "application/json"}},
                             body);
  }
  // The data of a staff answer that must succeed.
  Json StaffData(const std::string& method, const std::string& path, const std::string& body = "") {
    // The checks are EXPECTs, so a bad answer is recorded and the test goes on with whatever data
    // came, or with null when there was no answer or it was not an object.
    auto answer = Staff(method, path, body);
    EXPECT_TRUE(answer) << answer.error().message;
    if (!answer) return nullptr;
    Json j = answer->json();
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_TRUE(j.value("success", false)) << answer->body;
    return j.is_object() ? j["data"] : Json(nullptr);
  }
  // The message bodies of the clinic's conversation as support reads it.
  std::vector<std::string> Bodies(const CloudAccount& a) {
    std::vector<std::string> out;
    Json history = StaffData("GET", "/" + a.id);
    if (history.is_object()) {
      // A null list iterates as an empty one, so a clinic that has written nothing gives no
      // bodies.
      for (const auto& m : history["messages"]) out.push_back(m.value("body", ""));
    }
    return out;
  }

  std::vector<std::string> extra_serve_args_;  // set by a derived fixture's constructor
  fs::path root_;
  std::string token_;
  fs::path token_file_;
  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
  std::string ca_pem_;
  std::vector<std::unique_ptr<Station>> stations_;
};

// The chat's edge cases, each on a fresh station against the one service.
TEST_F(SupportChatTest, EdgeCases) {
  struct Case {
    const char* name;
    // The cases capture nothing and get the fixture as an argument. An ASSERT that fails in one
    // leaves that lambda alone, so the cases after it still run.
    std::function<void(SupportChatTest&, Station&)> run;
  };
  const std::vector<Case> cases = {
      {"a blank body with an attachment is sent with an empty body",
       [](SupportChatTest& t, Station& s) {
         auto attachment = s.app->UploadSupportScreenshot(B64(Png(64)));
         ASSERT_TRUE(attachment) << attachment.error().message;
         EXPECT_EQ(attachment->content_type, "image/png");
         // The size is that of the decoded bytes: 64 bytes travel as 88 characters of base64.
         EXPECT_EQ(attachment->size_bytes, 64);
         // The body is trimmed before it is judged. With an attachment an empty one is allowed,
         // and the service stores "" and not the white space.
         ASSERT_TRUE(s.app->SendSupportMessage(" \n\t \r\n", {attachment->id}));
         auto chat = s.app->GetSupportChat();
         ASSERT_TRUE(chat) << chat.error().message;
         ASSERT_EQ(chat->history.messages->size(), 1u);
         const auto& m = chat->history.messages->front();
         EXPECT_EQ(m.body, "");
         EXPECT_EQ(m.sender_side, "clinic");
         ASSERT_EQ(m.attachments.size(), 1u);
         EXPECT_EQ(m.attachments[0].id, attachment->id);
         EXPECT_TRUE(chat->pending.empty());
         EXPECT_EQ(t.Bodies(t.account_), std::vector<std::string>{""});
       }},
      {"a blank body without attachments is refused and nothing is queued",
       [](SupportChatTest&, Station& s) {
         auto sent = s.app->SendSupportMessage("  \n ", {});
         ASSERT_FALSE(sent);
         EXPECT_TRUE(IsRejected(sent.error()));
         EXPECT_EQ(sent.error().message, "Write a message or attach a screenshot");
         // No file at all shows that the refusal comes before anything is written to the outbox.
         EXPECT_FALSE(fs::exists(s.dir / "support_outbox.json"));
       }},
      {"out of reach: offline, the item pending, and the chat offline without error",
       [](SupportChatTest& t, Station& s) {
         t.Reopen(s, t.Endpoint(1));  // nothing listens there
         // The spaces around the text are there to show below that the trimmed body is what gets
         // queued.
         auto sent = s.app->SendSupportMessage("  are you there?  ", {});
         ASSERT_FALSE(sent);
         EXPECT_TRUE(IsOffline(sent.error()));
         EXPECT_EQ(sent.error().message, "offline");
         auto chat = s.app->GetSupportChat();
         ASSERT_TRUE(chat) << chat.error().message;
         EXPECT_TRUE(chat->offline);
         // Offline, history is absent, not empty: `messages` has no value here, while a clinic
         // that is online and has written nothing gets an empty list.
         EXPECT_FALSE(chat->history.conversation.has_value());
         EXPECT_FALSE(chat->history.messages.has_value());
         ASSERT_EQ(chat->pending.size(), 1u);
         EXPECT_EQ(chat->pending[0].body, "are you there?");
         // Being offline is not a refusal, so it leaves no error on the item.
         EXPECT_EQ(chat->pending[0].last_error, "");
         // Back in reach, the next send takes the waiting item first.
         t.Reopen(s, t.Endpoint());
         ASSERT_TRUE(s.app->SendSupportMessage("second", {}));
         EXPECT_TRUE(s.Pending().empty());
         EXPECT_EQ(t.Bodies(t.account_), (std::vector<std::string>{"are you there?", "second"}));
       }},
      {"a message over 20,000 characters is refused, and one of 20,000 is not",
       [](SupportChatTest& t, Station& s) {
         std::string longest;
         for (int i = 0; i < 20'000; ++i) longest += "é";  // characters, not bytes
         // "é" takes two bytes in UTF-8, so this text is 20,001 characters in 40,001 bytes. The
         // accepted one below is 20,000 characters in 40,000 bytes, which a limit counted in bytes
         // would refuse as well.
         auto too_long = s.app->SendSupportMessage(longest + "x", {});
         ASSERT_FALSE(too_long);
         EXPECT_TRUE(IsRejected(too_long.error()));
         EXPECT_EQ(too_long.error().message, "The message is too long");
         EXPECT_TRUE(s.Pending().empty());  // its writer was told: it does not stay queued
         ASSERT_TRUE(s.app->SendSupportMessage(longest, {}));
         EXPECT_EQ(t.Bodies(t.account_).size(), 1u);
       }},
      {"three queued: the first refused, the second cut on its way, the third untouched",
       [](SupportChatTest& t, Station& s) {
         // The first message alone has 20,001 characters, so the relay's count passes 20,000 only
         // once that request is on its way. What the service sends after that is its answer, and
         // the station's next write is the second message.
         CuttingProxy proxy(t.service_->port(), 20'000);
         t.Reopen(s, t.Endpoint(proxy.port()));
         const std::string bodies[] = {std::string(20'001, 'x'), "second", "third"};
         for (int i = 0; i < 3; ++i) {
           // Put straight into the outbox, since SendSupportMessage would try to send them and
           // would not keep a refused one. The ids are nanoseconds since the epoch: 1,800,000,000
           // seconds is 2027-01-15T08:00:00Z, and `i` keeps the three apart.
           ASSERT_TRUE(s.app->outbox().Add(
               {std::to_string(1'800'000'000'000'000'000LL + i), bodies[i], {}, "2027-01-15T08:00:00Z", ""}));
         }
         auto before = s.Pending();
         // The first item gets an answer, a refusal, which is noted on it, and the flush goes on.
         // The second gets none, so the flush stops there as offline without trying the third.
         auto flushed = s.app->Flush(support::Deadline::max());
         ASSERT_FALSE(flushed);
         EXPECT_TRUE(IsOffline(flushed.error()));
         auto after = s.Pending();
         ASSERT_EQ(after.size(), 3u);
         EXPECT_EQ(after[0].last_error, "The message is too long");
         for (std::size_t i = 1; i < 3; ++i) {
           // Compared as JSON so that every recorded field counts: neither the item that was cut
           // nor the one not tried may gain an error.
           EXPECT_EQ(jsonrec::ToJson(after[i]), jsonrec::ToJson(before[i])) << i;
         }
         auto events = s.Events();
         // The refusal is the one event; going offline emits none.
         ASSERT_EQ(events.size(), 1u);
         EXPECT_EQ(events[0].value("type", ""), "error");
         EXPECT_EQ(events[0].value("text", ""), "The message is too long");
         // In "error" and "sent" events this field carries the id of the outbox item, which lets
         // the chat find the message it speaks of.
         EXPECT_EQ(events[0].value("conversationId", ""), after[0].id);
         // The refused item is offered again by the next flush, and the others go out.
         t.Reopen(s, t.Endpoint());
         // The refused item does not make the flush fail: it succeeds with that item still queued.
         ASSERT_TRUE(s.app->Flush(support::Deadline::max()));
         ASSERT_EQ(s.Pending().size(), 1u);
         EXPECT_EQ(t.Bodies(t.account_), (std::vector<std::string>{"second", "third"}));
         auto sent = s.Events();
         // One event from the first flush and three from this one: the refusal again, then a
         // "sent" for each of the two others.
         ASSERT_EQ(sent.size(), 4u);
         EXPECT_EQ(sent[1].value("type", ""), "error");
         EXPECT_EQ(sent[2].value("type", ""), "sent");
         EXPECT_EQ(sent[2].value("conversationId", ""), after[1].id);
         // Discarded by the user, it is gone.
         ASSERT_TRUE(s.app->DiscardSupportMessage(after[0].id));
         EXPECT_TRUE(s.Pending().empty());
       }},
      {"a discard of an id not queued succeeds and leaves the file as it was",
       [](SupportChatTest& t, Station& s) {
         t.Reopen(s, t.Endpoint(1));
         // Offline, so "kept" stays in the outbox and there is a file to compare.
         ASSERT_FALSE(s.app->SendSupportMessage("kept", {}));
         std::string before = ReadFile(s.dir / "support_outbox.json").value();
         ASSERT_TRUE(s.app->DiscardSupportMessage("12345"));
         EXPECT_EQ(ReadFile(s.dir / "support_outbox.json").value(), before);
         struct stat st {};
         ASSERT_EQ(::stat((s.dir / "support_outbox.json").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 0777, 0600u);
       }},
      {"no outbox file: nothing pending; after the last item leaves, an empty list",
       [](SupportChatTest&, Station& s) {
         auto chat = s.app->GetSupportChat();
         ASSERT_TRUE(chat) << chat.error().message;
         EXPECT_FALSE(chat->offline);
         EXPECT_TRUE(chat->pending.empty());
         EXPECT_FALSE(chat->history.conversation.has_value());
         EXPECT_TRUE(chat->history.messages.has_value() && chat->history.messages->empty());
         // The JSON holds an empty array, not null, so a reader can iterate it without a check.
         EXPECT_EQ(jsonrec::ToJson(*chat)["pending"], Json::array());
         ASSERT_TRUE(s.app->SendSupportMessage("hello", {}));
         // The send went through the outbox and took its item out again; the file stays behind as
         // an empty list.
         EXPECT_EQ(ReadFile(s.dir / "support_outbox.json").value(), "[]");
       }},
      {"screenshots: 5,242,880 bytes go, one more, not base64 and empty do not",
       [](SupportChatTest&, Station& s) {
         // 5,242,880 is 5 * 1024 * 1024, and the limit is inclusive. It applies to the decoded
         // bytes, although the base64 text is about a third longer.
         auto largest = s.app->UploadSupportScreenshot(B64(Png(5'242'880)));
         ASSERT_TRUE(largest) << largest.error().message;
         EXPECT_EQ(largest->size_bytes, 5'242'880);
         EXPECT_TRUE(largest->url.starts_with("/v1/support/attachments/" + largest->id + "?"));
         struct Refused {
           std::string text;
           const char* error;
         };
         const Refused refused[] = {
             {B64(Png(5'242'881)), "Screenshots can be at most 5 MB"},
             {"not base64 at all!", "The screenshot couldn't be read"},
             {"", "The screenshot is empty"},
         };
         for (const auto& r : refused) {
           auto up = s.app->UploadSupportScreenshot(r.text);
           ASSERT_FALSE(up) << r.error;
           EXPECT_TRUE(IsRejected(up.error())) << r.error;
           EXPECT_EQ(up.error().message, r.error);
         }
         // The service looks at the bytes themselves, and at their size too.
         auto text = s.app->client().UploadScreenshot(support::Deadline::max(), "GIF89a...", "a.png");
         // The name says PNG and the bytes say GIF; the bytes decide.
         ASSERT_FALSE(text);
         EXPECT_EQ(text.error().message, "Only PNG and JPEG screenshots can be attached");
         auto jpeg = s.app->client().UploadScreenshot(support::Deadline::max(),
                                                      "\xFF\xD8\xFF\xE0 jpeg", "a.jpg");
         ASSERT_TRUE(jpeg) << jpeg.error().message;
         EXPECT_EQ(jpeg->content_type, "image/jpeg");
         // Sent through the client, past the app's own handling of the base64 text, so the refusal
         // is the service's.
         auto big = s.app->client().UploadScreenshot(support::Deadline::max(), Png(5'242'881),
                                                     "a.png");
         ASSERT_FALSE(big);
         EXPECT_EQ(big.error().message, "Screenshots can be at most 5 MB");
       }},
      {"without credentials every call fails and the message still waits queued",
       [](SupportChatTest& t, Station&) {
         // This case needs a station without credentials, so it makes its own and leaves the one
         // it was given alone.
         Station& bare = t.MakeStation("bare", std::nullopt, "", /*with_credentials=*/false);
         auto sent = bare.app->SendSupportMessage("queued anyway", {});
         ASSERT_FALSE(sent);
         EXPECT_EQ(sent.error().message, "account credentials are missing");
         EXPECT_EQ(bare.Pending().size(), 1u);
         // The unary plus turns each lambda into a plain function pointer; without it the two
         // would have different types and could not share one list.
         for (auto call : {+[](support::SupportApp& a) { return a.MarkSupportRead(); },
                           +[](support::SupportApp& a) { return a.MarkSupportLogsSent(); }}) {
           auto done = call(*bare.app);
           ASSERT_FALSE(done);
           EXPECT_EQ(done.error().message, "account credentials are missing");
         }
         auto chat = bare.app->GetSupportChat();
         // Missing credentials are an error here, unlike a service out of reach, which gives a
         // chat marked offline.
         ASSERT_FALSE(chat);
         EXPECT_EQ(chat.error().message, "account credentials are missing");
         // Once the clinic enters them, the next flush sends it.
         ASSERT_TRUE(bare.credentials->SetAccountCredentials(t.account_.id, t.account_.api_key));
         ASSERT_TRUE(bare.app->Flush(support::Deadline::max()));
         EXPECT_TRUE(bare.Pending().empty());
         EXPECT_EQ(t.Bodies(t.account_), std::vector<std::string>{"queued anyway"});
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case in a clinic of its own, so the conversations keep apart.
    auto account = service_->CreateAccount(std::string("Clinic ") + std::to_string(++n));
    ASSERT_TRUE(account) << account.error().message;
    // Reassigned before the station is made: MakeStation takes its credentials from `account_`,
    // and the cases read the conversation through it.
    account_ = *account;
    Station& s = MakeStation("case-" + std::to_string(n));
    c.run(*this, s);
  }
}

TEST_F(SupportChatTest, TheServiceRefusesBadMessagesInsideTheEnvelopeAndStoresNothing) {
  Station& s = MakeStation("station");
  auto other = service_->CreateAccount("Other clinic").value();
  Station& elsewhere = MakeStation("elsewhere", other);
  // Uploaded under the other clinic's account, so the id is real but belongs to someone else.
  auto theirs = elsewhere.app->UploadSupportScreenshot(B64(Png(100))).value();

  struct Case {
    const char* name;
    // These go through the client and not through SendSupportMessage, so that the app's own checks
    // and the outbox stay out of the way and the refusal is the service's.
    std::function<Result<support::Message>()> send;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"another clinic's attachment",
       [&] {
         return s.app->client().SendMessage(support::Deadline::max(), "look", {{theirs.id}});
       },
       "unknown attachment "},
      {"an attachment id that names nothing",
       [&] {
         return s.app->client().SendMessage(support::Deadline::max(), "look",
                                            {{"0190d1e2-7a4b-7c3d-8e9f-0a1b2c3d4e5f"}});
       },
       "unknown attachment "},
      {"a blank message", [&] { return s.app->client().SendMessage(support::Deadline::max(), " ", {}); },
       "Write a message or attach a screenshot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sent = c.send();
    ASSERT_FALSE(sent);
    EXPECT_TRUE(IsRejected(sent.error()));
    // Just the start is compared, because the attachment errors go on after these words.
    EXPECT_TRUE(sent.error().message.starts_with(c.error)) << sent.error().message;
  }
  // A body that is not JSON, signed as the station signs.
  CloudStation signer(*service_, other, "signer-1");
  auto answer = signer.Call("POST", "/v1/clinics/support/messages", "this is not json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_FALSE(answer->json().value("success", true));
  EXPECT_EQ(answer->json().value("error", ""),
            "invalid message request: the body is not a JSON object");
  EXPECT_TRUE(Bodies(account_).empty());
  EXPECT_TRUE(Bodies(other).empty());
  // Their attachment is still theirs to send.
  ASSERT_TRUE(elsewhere.app->SendSupportMessage("", {theirs.id}));
}

// A message accepted by the service whose removal from the outbox never happened (a crash
// right after the answer) goes out again and is kept once.
TEST_F(SupportChatTest, AMessageSentAgainAfterItsAcceptanceIsKeptOnce) {
  Station& s = MakeStation("station");
  // Queued while out of reach, the message gets its id and stays in the outbox without the service
  // having seen it.
  Reopen(s, Endpoint(1));
  ASSERT_FALSE(s.app->SendSupportMessage("only once", {}));
  auto queued = s.Pending();
  ASSERT_EQ(queued.size(), 1u);
  // The service accepts it; the station dies before it removes it.
  Reopen(s, Endpoint());
  // The last argument is the outbox item's id, which the service takes as the key of the message.
  // Sent through the client, the message is accepted while its item stays queued, just as a crash
  // would leave it.
  auto accepted = s.app->client().SendMessage(support::Deadline::max(), queued[0].body,
                                              queued[0].attachment_ids, queued[0].id);
  ASSERT_TRUE(accepted) << accepted.error().message;
  Reopen(s, Endpoint());
  // The flush sends the same item under the same key. The service has to answer with success, or
  // the item would not leave the outbox.
  ASSERT_TRUE(s.app->Flush(support::Deadline::max()));
  EXPECT_TRUE(s.Pending().empty());
  EXPECT_EQ(Bodies(account_), std::vector<std::string>{"only once"});
  auto chat = s.app->GetSupportChat().value();
  ASSERT_EQ(chat.history.messages->size(), 1u);
  EXPECT_EQ(chat.history.messages->front().id, accepted->id);
  // The repeat adds nothing to the unread count either.
  EXPECT_EQ(chat.history.conversation->staff_unread, 1);
  // Another installation's message under the same key is its own.
  Station& other = MakeStation("other");
  // The key counts within one installation: the same one from another station makes a second
  // message.
  ASSERT_TRUE(other.app->client().SendMessage(support::Deadline::max(), "same key", std::nullopt,
                                              queued[0].id));
  EXPECT_EQ(Bodies(account_).size(), 2u);
  // The crash reporter's message carries no key: each is its own.
  for (int i = 0; i < 2; ++i) {
    // Without a key nothing ties the two together, so equal texts are kept as two messages: 2
    // before and 2 more make 4.
    ASSERT_TRUE(s.app->client().SendMessage(support::Deadline::max(), "no key", std::nullopt));
  }
  EXPECT_EQ(Bodies(account_).size(), 4u);
}

// The station killed at random moments while it sends its outbox: after each restart the
// conversation holds every message once, none lost and none twice.
TEST_F(SupportChatTest, AStationKilledWhileSendingLosesNothingAndRepeatsNothing) {
  Station& s = MakeStation("station");
  constexpr int kMessages = 24;
  std::set<std::string> written;
  for (int i = 0; i < kMessages; ++i) {
    std::string body = "message " + std::to_string(i);
    written.insert(body);
    // Queued directly, since SendSupportMessage would deliver them at once and leave nothing for
    // the kills to interrupt. The texts differ, so a lost or repeated one can be told below.
    ASSERT_TRUE(s.app->outbox().Add({std::to_string(1'800'000'000'000'000'000LL + i), body, {},
                                     "2026-12-16T10:00:00Z", ""}));
  }
  std::mt19937 random(std::random_device{}());
  int kills = 0;
  // Ends early once the outbox is empty. The parent's chat sees what the children removed because
  // both work on the same file.
  for (int round = 0; round < 40 && !s.Pending().empty(); ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A process of its own over the same folder, as the program after a restart.
      auto app = support::NewSupportApp(s.dir, s.manager, Endpoint(),
                                        {support::ClientOptions{Trust(), ""}});
      (void)app->Flush(support::Deadline::max());
      ::_exit(0);
    }
    // Between 0 and 59 ms, so the kill can fall before the first request, between an answer and
    // the removal of its item, or after the last one.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
    if (::kill(child, SIGKILL) == 0) ++kills;
    // Waiting for the child's end before the next round keeps two senders from working on the
    // folder at once.
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  // Delivers whatever the kills left, including a message that was accepted but not yet removed.
  ASSERT_TRUE(s.app->Flush(support::Deadline::max()));
  EXPECT_TRUE(s.Pending().empty());
  std::vector<std::string> bodies = Bodies(account_);
  std::multiset<std::string> kept(bodies.begin(), bodies.end());
  // The set shows that none is missing and none is foreign, but it hides repeats. The count after
  // it catches those: 24 written and 25 kept would mean one was stored twice.
  EXPECT_EQ(std::set<std::string>(bodies.begin(), bodies.end()), written);
  EXPECT_EQ(kept.size(), written.size()) << "a message was kept twice";
  EXPECT_GT(kills, 0);
}

TEST_F(SupportChatTest, ACorruptOutboxIsSetAsideAndTheNextSendWorks) {
  Station& s = MakeStation("station");
  // Cut off in the middle of the first item, as a broken write would leave it.
  ASSERT_TRUE(WriteFileAtomic(s.dir / "support_outbox.json", "[{\"id\": 12", 0600));
  ASSERT_TRUE(s.app->SendSupportMessage("after the damage", {}));
  EXPECT_EQ(Bodies(account_), std::vector<std::string>{"after the damage"});
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(s.dir)) {
    // The name goes on after "corrupt-" with a part the test can't know, so the file is found by
    // its prefix.
    if (e.path().filename().string().starts_with("support_outbox.json.corrupt-")) {
      aside.push_back(e.path());
    }
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadFile(aside[0]).value(), "[{\"id\": 12");  // kept as it was, for a look
  EXPECT_EQ(ReadFile(s.dir / "support_outbox.json").value(), "[]");
}

TEST_F(SupportChatTest, TwoItemsQueuedInOneNanosecondKeepTheirOwnIds) {
  Station& s = MakeStation("station");
  // The clock stands still, so both messages are queued at the same instant, 1,800,000,000 seconds
  // after the epoch, which is 1800000000000000000 in nanoseconds.
  auto frozen = std::make_shared<FakeClock>(TimePoint{std::chrono::seconds(1'800'000'000)});
  Reopen(s, Endpoint(1), frozen);
  ASSERT_FALSE(s.app->SendSupportMessage("one", {}));
  ASSERT_FALSE(s.app->SendSupportMessage("two", {}));
  auto items = s.Pending();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "1800000000000000000");
  // The instant is already taken as an id, so the second item gets the next number. With equal ids
  // the discard below could not tell the two apart.
  EXPECT_EQ(items[1].id, "1800000000000000001");
  EXPECT_EQ(items[0].created_at, "2027-01-15T08:00:00Z");
  ASSERT_TRUE(s.app->DiscardSupportMessage(items[0].id));
  ASSERT_EQ(s.Pending().size(), 1u);
  EXPECT_EQ(s.Pending()[0].body, "two");
}

TEST_F(SupportChatTest, StaffRoundTrip) {
  Station& s = MakeStation("station");
  auto shot = s.app->UploadSupportScreenshot(B64(Png(2048))).value();
  ASSERT_TRUE(s.app->SendSupportMessage("The invoice page is blank", {shot.id}));

  Json list = StaffData("GET", "");
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].value("accountId", ""), account_.id);
  EXPECT_EQ(list[0].value("accountName", ""), "Clinique des Pins");
  // The defaults in these checks are values that would fail them, -1 here and true for `closed`,
  // so a missing field does not pass for a right one.
  EXPECT_EQ(list[0].value("staffUnread", -1), 1);
  EXPECT_FALSE(list[0].value("closed", true));
  EXPECT_TRUE(list[0]["logsRequestedAt"].is_null());

  // The reply reaches the station, counted unread until it is read.
  Json reply = StaffData("POST", "/" + account_.id + "/messages",
                         R"({"body":"We are looking into it","senderName":"Amina"})");
  EXPECT_EQ(reply.value("senderSide", ""), "staff");
  auto chat = s.app->GetSupportChat().value();
  ASSERT_EQ(chat.history.messages->size(), 2u);
  EXPECT_EQ(chat.history.messages->back().body, "We are looking into it");
  EXPECT_EQ(chat.history.messages->back().sender_name, "Amina");
  EXPECT_EQ(chat.history.conversation->clinic_unread, 1);
  // Clears the clinic's count. Support's own count is separate and goes down through the staff
  // side's /read.
  ASSERT_TRUE(s.app->MarkSupportRead());
  EXPECT_EQ(s.app->GetSupportChat()->history.conversation->clinic_unread, 0);
  StaffData("POST", "/" + account_.id + "/read");
  EXPECT_EQ(StaffData("GET", "")[0].value("staffUnread", -1), 0);

  // A request for logs, answered.
  StaffData("POST", "/" + account_.id + "/request-logs");
  // The same request shows as a time on both sides; where none is open, the staff list has null
  // and the station an empty string.
  EXPECT_FALSE(s.app->GetSupportChat()->history.conversation->logs_requested_at.empty());
  EXPECT_FALSE(StaffData("GET", "")[0]["logsRequestedAt"].is_null());
  // The station's answer withdraws the request, so the time is gone again.
  ASSERT_TRUE(s.app->MarkSupportLogsSent());
  EXPECT_TRUE(s.app->GetSupportChat()->history.conversation->logs_requested_at.empty());

  // Closed, then opened again by the clinic's next message.
  StaffData("POST", "/" + account_.id + "/close");
  EXPECT_TRUE(StaffData("GET", "")[0].value("closed", false));
  EXPECT_EQ(s.app->GetSupportChat()->history.conversation->status, "closed");
  ASSERT_TRUE(s.app->SendSupportMessage("Still blank", {}));
  EXPECT_FALSE(StaffData("GET", "")[0].value("closed", true));

  // Only a staff token opens the staff side: never the clinic's credentials.
  CloudStation clinic(*service_, account_, "inst-staff-probe");
  struct Refused {
    const char* name;
    HeaderList headers;
  };
  const std::string path = "/v1/staff/support/conversations";
  const std::vector<Refused> refused = {
      {"no credentials", {}},
      {"the clinic's signed headers", clinic.SignedHeaders("GET", path)},
      {"the clinic's API key as a bearer token", {{"Authorization", "Bearer " + account_.api_key}}},
      {"a token not in the file", {{"Authorization", "Bearer " + RandomHex(32)}}},
      {"a token without its scheme", {{"Authorization", token_}}},
  };
  for (const auto& r : refused) {
    auto answer = service_->Request("GET", path + "?accountId=" + account_.id, r.headers);
    ASSERT_TRUE(answer) << r.name;
    EXPECT_EQ(answer->status, 401) << r.name << ": " << answer->body;
  }
  // With a valid token, an account that does not exist is a 404, not a 401.
  EXPECT_EQ(Staff("GET", "/" + RandomHex(4))->status, 404);

  // A token made while the service runs counts at once.
  auto made = service_->Command({"staff-token", "create", "--file", token_file_.string()});
  ASSERT_TRUE(made) << made.error().message;
  ASSERT_TRUE(made->starts_with("staff token: "));
  // "staff token: " is 13 characters long, and the 64 after it are the token.
  std::string second = made->substr(13, 64);
  EXPECT_EQ(Staff("GET", "", "", second)->status, 200);
  // Making the second token adds to the file: the first still works, and the mode is still 0600.
  EXPECT_EQ(Staff("GET", "", "", token_)->status, 200);
  struct stat st {};
  ASSERT_EQ(::stat(token_file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The screenshot's URL works within the hour, with its own signature only.
  Json history = StaffData("GET", "/" + account_.id);
  std::string url = history["messages"][0]["attachments"][0].value("url", "");
  ASSERT_FALSE(url.empty());
  auto image = service_->Request("GET", url, {});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->status, 200);
  EXPECT_EQ(image->body, Png(2048));
  EXPECT_EQ(image->Header("content-type"), "image/png");
  // Changes the last character into another one whatever it was: '0' becomes '1', anything else
  // becomes '0'.
  std::string forged = url.substr(0, url.size() - 1) + (url.back() == '0' ? "1" : "0");
  EXPECT_EQ(service_->Request("GET", forged, {})->status, 403);
  std::string longer = url;
  // "expires=" is 8 characters, so this replaces the first digit of the time. A later expiry under
  // the old signature is refused, so the signature covers the time.
  longer.replace(longer.find("expires=") + 8, 1, "9");
  EXPECT_EQ(service_->Request("GET", longer, {})->status, 403);
  // 3,599 seconds leave the URL inside its hour of 3,600; the 2 seconds after that bring it to
  // 3,601, past the end.
  ASSERT_TRUE(service_->MoveClock(std::chrono::seconds(3599)));
  EXPECT_EQ(service_->Request("GET", url, {})->status, 200);
  ASSERT_TRUE(service_->MoveClock(std::chrono::seconds(2)));
  EXPECT_EQ(service_->Request("GET", url, {})->status, 403);
}

TEST_F(SupportChatTest, TheServiceRefusesToStartWithAStaffTokenFileOthersCanRead) {
  fs::path open_file = root_ / "open.tokens";
  // The content is in the right form, so the mode 0644 is what the start fails on.
  ASSERT_TRUE(WriteFileAtomic(open_file, HexEncode(deviceauth::Sha256("x")) + "\n", 0644));
  CloudService::Options options;
  options.serve_args = {"--staff-token-file", open_file.string()};
  auto started = CloudService::Start(options);
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().message.find("must have mode 0600"), std::string::npos)
      << started.error().message;
}

class SupportLogsTest : public SupportChatTest {
 protected:
  // Submits the logs in `log_dir` with the station's credentials, which are asked of the manager
  // when they are needed. The device id is a fixed "device-7" so that the staff side's listing can
  // be checked for it.
  logviewer::LogsApp Logs(Station& s, const fs::path& log_dir) {
    logviewer::SubmissionTarget target;
    target.credentials = [m = s.manager] { return m->Credentials(); };
    target.server_url = "https://127.0.0.1:" + std::to_string(service_->port());
    target.trust = Trust();
    target.machine_id = [] { return Result<std::string>("device-7"); };
    return logviewer::LogsApp(std::move(target), log_dir);
  }
};

TEST_F(SupportLogsTest, SubmittedLogsAreKeptOnceAndShownToSupport) {
  Station& s = MakeStation("station");
  fs::path log_dir = root_ / "logs";
  ASSERT_TRUE(EnsureDir(log_dir, 0700));
  std::string lines;
  auto now = std::chrono::system_clock::now();
  for (int i = 0; i < 5; ++i) {
    lines += fmt::format(R"({{"time":"{}","level":"info","component":"app","msg":"line {}"}})",
                         ServiceTimeForTest(now - std::chrono::minutes(5 - i)), i) +
             "\n";
  }
  ASSERT_TRUE(WriteFileAtomic(log_dir / "app.log", lines, 0600));
  auto logs = Logs(s, log_dir);

  auto first = logs.SendLogsToServer();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->sent, 5);
  EXPECT_EQ(first->accepted, 5);
  EXPECT_EQ(first->duplicate, 0);
  // The log file has not changed, so the same five entries go out again and the service recognises
  // them.
  auto again = logs.SendLogsToServer();
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->accepted, 0);
  EXPECT_EQ(again->duplicate, 5);

  Json listed = StaffData("GET", "/" + account_.id + "/logs?limit=3");
  ASSERT_TRUE(listed.is_object());
  ASSERT_EQ(listed["entries"].size(), 3u);
  EXPECT_EQ(listed["entries"][0].value("message", ""), "line 4");  // newest first
  EXPECT_EQ(listed["entries"][0].value("deviceId", ""), "device-7");
  std::string since = listed["entries"][1].value("time", "");
  EXPECT_EQ(StaffData("GET", "/" + account_.id + "/logs?since=" + since)["entries"].size(), 1u);
  EXPECT_EQ(StaffData("GET", "/" + account_.id + "/logs")["entries"].size(), 5u);

  // Kept 30 days after they arrived.
  ASSERT_TRUE(service_->MoveClock(std::chrono::hours(24 * 30 + 1)));
  EXPECT_EQ(StaffData("GET", "/" + account_.id + "/logs")["entries"].size(), 0u);
}

TEST_F(SupportLogsTest, SubmissionsTheServiceCannotTakeAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"not JSON", "nope", 400, "invalid log submission: not a JSON object"},
      {"no device", R"({"entries":[]})", 400, "invalid log submission: deviceId: missing"},
      {"a hash that is not one",
       R"({"deviceId":"d","entries":[{"hash":"abc","time":"t","level":"info","component":"app","message":"m","raw":"{}"}]})",
       400, "invalid log submission: entries[0].hash: not a SHA-256 in hex"},
  };
  // Posted by hand with the API key, as the station's own code would not build such bodies.
  HeaderList key = {{"X-Api-Key", account_.api_key}, {"Content-Type", "application/json"}};
  for (const auto& c : cases) {
    auto answer = service_->Request("POST", "/v1/clinics/logs/submit?accountId=" + account_.id,
                                    key, c.body);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name << ": " << answer->body;
    EXPECT_EQ(answer->json().value("error", ""), c.error) << c.name;
  }
  auto wrong_type = service_->Request("POST", "/v1/clinics/logs/submit?accountId=" + account_.id,
                                      key, R"({"deviceId":"d","entries":[{"hash":5}]})");
  ASSERT_TRUE(wrong_type);
  EXPECT_EQ(wrong_type->status, 400);
  // Just the field's path is looked for, so the wording about the wrong type may vary.
  EXPECT_NE(wrong_type->json().value("error", "").find("entries[0].hash"), std::string::npos)
      << wrong_type->body;

  // Over 32 MiB: the station reports the service's status.
  Station& s = MakeStation("station");
  fs::path log_dir = root_ / "big-logs";
  ASSERT_TRUE(EnsureDir(log_dir, 0700));
  std::string lines;
  std::string filler(900, 'x');
  auto now = ServiceTimeForTest(std::chrono::system_clock::now());
  // Each line carries 900 filler characters and its own number, so no two are alike. The file
  // alone is over 33 MiB, so the submission is above the limit.
  for (int i = 0; lines.size() < 33u * 1024 * 1024; ++i) {
    lines += fmt::format(R"({{"time":"{}","level":"info","msg":"{} {}"}})", now, i, filler) + "\n";
  }
  ASSERT_TRUE(WriteFileAtomic(log_dir / "app.log", lines, 0600));
  auto refused = Logs(s, log_dir).SendLogsToServer();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the server rejected the logs (status 413)");
}

TEST_F(SupportChatTest, TheCrashReportersMessageReachesTheService) {
  Station& s = MakeStation("station");
  crashreport::ReportOptions options;
  options.manager = s.manager;
  options.trust = Trust();
  // This folder is not made: the message has to go out even when there are no logs to send.
  options.log_dir = root_ / "no-logs";
  options.machine_id = [] { return Result<std::string>("device-7"); };
  crashreport::Report(s.dir, Endpoint(), "database", MakeError("disk full"), options);
  auto bodies = Bodies(account_);
  ASSERT_EQ(bodies.size(), 1u);
  // The report's outcome is checked where it shows: in the conversation on the service, and in the
  // marker left in the station's folder.
  EXPECT_EQ(bodies[0], crashreport::CrashMessage("database", "disk full"));
  EXPECT_TRUE(fs::exists(crashreport::MarkerPath(s.dir, "database")));
}


// ---- the live channel ----

// A TCP relay to the service that can be shut (connections are closed as they arrive, and
// those open are cut) and opened again: the service going out of reach and coming back.
class SwitchRelay {
 public:
  explicit SwitchRelay(int target_port) : target_(target_port) {
    listen_ = ListenOnLoopback(port_);
    thread_ = std::jthread([this](std::stop_token stop) { Accept(stop); });
  }
  ~SwitchRelay() {
    // The same order as in CuttingProxy: the accept thread ends before the pumps it adds to are
    // cleared, and the socket is closed last.
    thread_.request_stop();
    thread_.join();
    pumps_.clear();
    ::close(listen_);
  }
  int port() const { return port_; }
  // Lets new connections through. Those cut by Shut stay cut, since their generation is gone.
  void Open() { open_ = true; }
  // Shut: what is open is cut, what comes is refused.
  void Shut() {
    open_ = false;
    // A pump runs while the generation it started under is the current one, so raising it ends the
    // earlier ones, an idle one after its 50 ms poll at the latest.
    ++generation_;
  }

 private:
  void Accept(std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // The system has already completed the TCP connection by now, so the station sees it open
      // and then close at once, not a refused connect.
      if (!open_) {
        ::close(client);
        continue;
      }
      // The generation is read here and not in the pump's own thread, so a Shut that falls before
      // that thread starts still cuts the connection.
      pumps_.emplace_back([this, client, g = generation_.load()](std::stop_token s) {
        Pump(s, client, g);
      });
    }
  }
  void Pump(std::stop_token stop, int client, int generation) {
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = LoopbackAddress(target_);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      char buf[65536];
      bool done = false;
      while (!done && !stop.stop_requested() && generation == generation_) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0) continue;
        for (int i = 0; i < 2 && !done; ++i) {
          if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          ssize_t n = ::read(p[i].fd, buf, sizeof buf);
          // Done when a side has closed, a read failed, or not everything read could be passed on.
          done = n <= 0 || ::write(p[1 - i].fd, buf, static_cast<std::size_t>(n)) != n;
        }
      }
    }
    ::close(server);
    ::close(client);
  }

  int target_;
  int listen_ = -1;
  int port_ = 0;
  // Written by the test's thread and read by the accept thread and the pumps, hence atomic.
  std::atomic<bool> open_{true};
  std::atomic<int> generation_{0};
  std::vector<std::jthread> pumps_;
  std::jthread thread_;
};

// The lines the program logs, kept while the test runs.
class LogLines {
 public:
  // Takes the place of the program's log sink and keeps the earlier one, which the destructor puts
  // back. The lock is there because lines can be logged on a thread of the live channel while the
  // test reads them.
  LogLines() {
    previous_ = log::SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~LogLines() { log::SetSink(previous_); }
  std::vector<std::string> Starting(std::string_view prefix) {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& l : lines_) {
      if (l.starts_with(prefix)) out.push_back(l);
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
  log::Sink previous_;
};

using std::chrono::milliseconds;
using std::chrono::seconds;

// Until `check` holds, or a generous limit: the machine may be loaded.
bool Eventually(const std::function<bool()>& check, milliseconds limit = seconds(30)) {
  auto until = std::chrono::steady_clock::now() + limit;
  // The check comes before the look at the clock, so it runs at least once whatever the limit.
  while (!check()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

Json ParseJsonOr(const std::string& text) {
  Json j = Json::parse(text, nullptr, false);
  // Anything but an object becomes an empty one, on which value() gives its default and does not
  // throw.
  return j.is_object() ? j : Json::object();
}

std::vector<std::string> Types(const std::vector<Json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.value("type", ""));
  return out;
}

// Runs the service with short ping intervals and the station's chat with its live channel on. Two
// clocks are at work: the read deadline passes in real time, while the waits between connection
// attempts end only when a test advances its ManualWaitClock, so a test decides when the next
// attempt is made.
class SupportLiveTest : public SupportChatTest {
 public:
  // Six ping intervals of 250 ms, so a ping that comes late on a loaded machine does not end the
  // channel.
  static constexpr milliseconds kReadWait{1'500};

  SupportLiveTest() { extra_serve_args_ = {"--live-ping-interval", "250ms"}; }

  // The station's chat with its live channel on, against `endpoint`, waiting on `waits`.
  void Live(Station& s, const std::string& endpoint,
            std::shared_ptr<support::ManualWaitClock> waits) {
    // `live_channel` keeps its default here, where Reopen sets it to false. The chat that
    // MakeStation made is replaced.
    support::SupportAppOptions o;
    o.client.trust = Trust();
    o.live.read_wait = kReadWait;
    o.waits = std::move(waits);
    s.app = support::NewSupportApp(s.dir, s.manager, endpoint, std::move(o));
    s.app->Startup(&s.events);
  }
  // The index of the first event of `type` from `from` on, once it has come.
  std::optional<std::size_t> AwaitEvent(Station& s, const std::string& type, std::size_t from = 0) {
    // `from` skips events that came before the action under test, so an earlier one of the same
    // type is not taken for its result. Without a match within the limit the answer is empty.
    std::optional<std::size_t> at;
    Eventually([&] {
      auto events = s.Events();
      for (std::size_t i = from; i < events.size(); ++i) {
        if (events[i].value("type", "") == type) {
          at = i;
          return true;
        }
      }
      return false;
    });
    return at;
  }
  std::string ConversationId(const CloudAccount& a) {
    Json history = StaffData("GET", "/" + a.id);
    return history.is_object() && history["conversation"].is_object()
               ? history["conversation"].value("id", "")
               : "";
  }
};

TEST_F(SupportLiveTest, SupportsActionsArriveAsEventsWhilePingsKeepTheChannelOpen) {
  auto waits = std::make_shared<support::ManualWaitClock>();
  Station& s = MakeStation("pinged");
  Live(s, Endpoint(), waits);
  ASSERT_TRUE(AwaitEvent(s, "connected"));
  EXPECT_TRUE(s.app->GetSupportChat().value().connected);
  // Several read deadlines pass: only the service's pings move them.
  auto opened = std::chrono::steady_clock::now();
  // 4.5 seconds, three read deadlines. Without the pings the channel would have closed at the
  // first, and the list of events at the end would show a "disconnected".
  ASSERT_TRUE(Eventually([&] { return std::chrono::steady_clock::now() - opened > 3 * kReadWait; }));

  struct Case {
    const char* name;
    std::string path, body;
    std::string type;  // of the event that follows
    std::function<void(SupportLiveTest&, const Json&)> check;
  };
  const std::vector<Case> cases = {
      {"a reply", "/messages", R"({"body":"Bonjour, nous regardons","senderName":"Amel"})",
       "message",
       [](SupportLiveTest& t, const Json& e) {
         EXPECT_EQ(e["message"].value("body", ""), "Bonjour, nous regardons");
         EXPECT_EQ(e["message"].value("senderSide", ""), "staff");
         EXPECT_EQ(e["message"].value("conversationId", ""), t.ConversationId(t.account_));
         // A message event names its conversation inside the message; the other two have it at the
         // top level and carry no message.
         EXPECT_FALSE(e.contains("conversationId"));
       }},
      {"a request for logs", "/request-logs", "", "logs_requested",
       [](SupportLiveTest& t, const Json& e) {
         EXPECT_EQ(e.value("conversationId", ""), t.ConversationId(t.account_));
         EXPECT_FALSE(e.contains("message"));
       }},
      {"the closing", "/close", "", "closed",
       [](SupportLiveTest& t, const Json& e) {
         EXPECT_EQ(e.value("conversationId", ""), t.ConversationId(t.account_));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted before the action, so the event found is one that followed it.
    std::size_t before = s.Events().size();
    StaffData("POST", "/" + account_.id + c.path, c.body);
    auto at = AwaitEvent(s, c.type, before);
    ASSERT_TRUE(at);
    c.check(*this, s.Events()[*at]);
  }
  // The full list also shows that nothing came twice and that the channel did not drop in between.
  EXPECT_EQ(Types(s.Events()), (std::vector<std::string>{"connected", "message",
                                                          "logs_requested", "closed"}));
  EXPECT_TRUE(waits->Waits().empty());  // never closed, never waited
}

TEST_F(SupportLiveTest, AnAccountWithoutAConversationIsSentNothing) {
  auto waits = std::make_shared<support::ManualWaitClock>();
  Station& s = MakeStation("quiet");
  Live(s, Endpoint(), waits);
  ASSERT_TRUE(AwaitEvent(s, "connected"));
  // Both calls have to succeed although the clinic has no conversation yet.
  StaffData("POST", "/" + account_.id + "/close");
  StaffData("POST", "/" + account_.id + "/read");
  // A reply after them is the first thing the channel carries.
  StaffData("POST", "/" + account_.id + "/messages", R"({"body":"first"})");
  ASSERT_TRUE(AwaitEvent(s, "message"));
  // The channel keeps its order, so with the message here an event of the two earlier actions
  // would have shown up before it.
  EXPECT_EQ(Types(s.Events()), (std::vector<std::string>{"connected", "message"}));
}

TEST_F(SupportLiveTest, OutOfReachFromTheStartNothingIsLoggedAndTheWaitsGrow) {
  LogLines logs;
  auto waits = std::make_shared<support::ManualWaitClock>();
  Station& s = MakeStation("unreachable");
  SwitchRelay relay(service_->port());
  // Shut before the chat starts, so that even the first attempt fails.
  relay.Shut();
  Live(s, Endpoint(relay.port()), waits);
  // Each wait doubles the one before, up to a limit of 60 seconds: 32 would become 64 and is held
  // at 60, and it stays there.
  const std::vector<milliseconds> expected = {seconds(2),  seconds(4),  seconds(8), seconds(16),
                                              seconds(32), seconds(60), seconds(60)};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_TRUE(waits->AwaitWaits(i + 1, seconds(30))) << i;
    EXPECT_EQ(waits->Waits()[i], expected[i]) << i;
    // The last wait is left running, so that the shutdown below has one to interrupt.
    if (i + 1 < expected.size()) waits->Advance(expected[i]);
  }
  // The stop ends the pending 60 s wait without the loop's clock moving.
  auto before = waits->Now();
  s.app->Shutdown();
  EXPECT_EQ(waits->Now(), before);
  EXPECT_FALSE(waits->Sleeping());
  // Being out of reach is an ordinary state and leaves no log line, unlike a refusal by the
  // service. There is no "disconnected" event either, since the channel was not open.
  EXPECT_TRUE(logs.Starting("support: ").empty());
  EXPECT_TRUE(s.Events().empty());
}

TEST_F(SupportLiveTest, WrongCredentialsAreRefusedWithTheTextAndRetriedWithTheSameWaits) {
  LogLines logs;
  auto waits = std::make_shared<support::ManualWaitClock>();
  // The right account with a wrong key: the service is reached and says no, which is another path
  // than being offline.
  Station& s = MakeStation("wrong key", CloudAccount{account_.id, "not-the-key"});
  Live(s, Endpoint(), waits);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(waits->AwaitWaits(i + 1, seconds(30))) << i;
    waits->Advance(waits->Waits()[i]);
  }
  EXPECT_EQ(waits->Waits(), (std::vector<milliseconds>{seconds(2), seconds(4), seconds(8)}));
  auto lines = logs.Starting("support: ");
  // At least three, because advancing the third wait starts another attempt, which may have logged
  // its own line by now.
  ASSERT_GE(lines.size(), 3u);
  for (const auto& l : lines) {
    EXPECT_EQ(l, "support: live connection: Norvessa's server didn't accept the live connection");
  }
  EXPECT_TRUE(s.Events().empty());
}

TEST_F(SupportLiveTest, AMessageQueuedWhileTheServiceWasDownLeavesWhenTheChannelOpens) {
  auto waits = std::make_shared<support::ManualWaitClock>();
  Station& s = MakeStation("back online");
  SwitchRelay relay(service_->port());
  relay.Shut();
  Live(s, Endpoint(relay.port()), waits);
  auto queued = s.app->SendSupportMessage("sent while down", {});
  ASSERT_FALSE(queued);
  EXPECT_TRUE(IsOffline(queued.error()));
  ASSERT_EQ(s.Pending().size(), 1u);
  std::string id = s.Pending()[0].id;
  EXPECT_FALSE(s.app->GetSupportChat().value().connected);

  // The first attempt has to have failed and its wait begun before the relay opens; otherwise that
  // attempt could get through and there would be no wait to advance.
  ASSERT_TRUE(waits->AwaitWaits(1, seconds(30)));
  relay.Open();
  waits->Advance(seconds(2));
  auto sent = AwaitEvent(s, "sent");
  ASSERT_TRUE(sent);
  auto events = s.Events();
  // Nobody called Flush: the opening of the channel sent the waiting message.
  EXPECT_EQ(Types(events), (std::vector<std::string>{"connected", "sent"}));
  EXPECT_EQ(events[*sent].value("conversationId", ""), id);
  EXPECT_TRUE(s.Pending().empty());
  EXPECT_EQ(Bodies(account_), std::vector<std::string>{"sent while down"});
  EXPECT_TRUE(s.app->GetSupportChat().value().connected);

  // Cut: "disconnected", and the chat no longer reports the channel open.
  relay.Shut();
  ASSERT_TRUE(AwaitEvent(s, "disconnected"));
  EXPECT_FALSE(s.app->GetSupportChat().value().connected);
  ASSERT_TRUE(waits->AwaitWaits(2, seconds(30)));
  // 2 seconds and not 4: a channel that opened starts the waits from the beginning again.
  EXPECT_EQ(waits->Waits()[1], seconds(2));
}

TEST_F(SupportLiveTest, ASecondConnectionOfTheInstallationReplacesTheFirst) {
  auto first_waits = std::make_shared<support::ManualWaitClock>();
  Station& first = MakeStation("first");
  Live(first, Endpoint(), first_waits);
  ASSERT_TRUE(AwaitEvent(first, "connected"));
  // The same device and installation, from another chat (the program started twice).
  Station& second = MakeStation("second");
  // With the first station's manager the second presents the same installation and device. It is
  // set before Live, which builds the chat from it.
  second.manager = first.manager;
  Live(second, Endpoint(), std::make_shared<support::ManualWaitClock>());
  ASSERT_TRUE(AwaitEvent(second, "connected"));
  ASSERT_TRUE(AwaitEvent(first, "disconnected"));
  // The first now waits on a clock nobody advances, so it does not connect again and push the
  // second one out in its turn.
  ASSERT_TRUE(first_waits->AwaitWaits(1, seconds(30)));
  EXPECT_EQ(first_waits->Waits()[0], seconds(2));
  // Support's reply reaches the channel that replaced it.
  StaffData("POST", "/" + account_.id + "/messages", R"({"body":"to the second"})");
  ASSERT_TRUE(AwaitEvent(second, "message"));
  // The first got no "message", so the reply went to the one channel that is left.
  EXPECT_EQ(Types(first.Events()), (std::vector<std::string>{"connected", "disconnected"}));
}

TEST_F(SupportLiveTest, TheStopClosesAnOpenChannel) {
  auto waits = std::make_shared<support::ManualWaitClock>();
  Station& s = MakeStation("stopped");
  Live(s, Endpoint(), waits);
  ASSERT_TRUE(AwaitEvent(s, "connected"));
  std::string installation = s.credentials->InstallationID().value();
  std::string closed = fmt::format("live channel closed for account {} installation {}",
                                   account_.id, installation);
  // Checked before the stop, so the line found afterwards is the work of this shutdown.
  ASSERT_EQ(service_->Log().find(closed), std::string::npos);
  s.app->Shutdown();
  EXPECT_TRUE(Eventually([&] { return service_->Log().find(closed) != std::string::npos; }));
  EXPECT_EQ(waits->Now(), milliseconds(0));
  EXPECT_FALSE(s.app->GetSupportChat().value().connected);
}

// The service's side of the opening and of what a station may send on the channel.
TEST_F(SupportLiveTest, TheServiceUpgradesOnlyAfterTheDeviceCheckAndClosesOnALargeFrame) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  namespace websocket = beast::websocket;
  CloudStation station(*service_, account_, "0190d0a0-0000-7000-8000-0000000000aa");
  const std::string path = "/v1/clinics/support/live";
  HeaderList upgrade = {{"Upgrade", "websocket"},
                        {"Connection", "Upgrade"},
                        {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                        {"Sec-WebSocket-Version", "13"}};
  // A refused check: its 401, and no channel.
  HeaderList wrong = station.SignedHeaders("GET", path);
  // The right length but a wrong value, while the other signed headers stay as they were.
  SetHeader(wrong, "X-Device-Signature", std::string(64, '0'));
  wrong.insert(wrong.end(), upgrade.begin(), upgrade.end());
  auto refused = service_->Request("GET", station.Target(path), wrong);
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_EQ(refused->status, 401);
  // The request asked for the upgrade properly, so the refused check is what kept the channel from
  // opening.
  EXPECT_EQ(service_->Log().find("live channel opened"), std::string::npos);

  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.add_certificate_authority(asio::buffer(ca_pem_));
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(io, tls);
  ws.next_layer().set_verify_mode(asio::ssl::verify_peer);
  beast::get_lowest_layer(ws).connect(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                              static_cast<unsigned short>(service_->port())));
  ws.next_layer().handshake(asio::ssl::stream_base::client);
  HeaderList headers = station.SignedHeaders("GET", path);
  // Beast writes the upgrade headers itself; the decorator adds the station's signed ones to the
  // same request, since the device check happens before the upgrade.
  ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    for (const auto& [name, value] : headers) req.set(name, value);
  }));
  ws.handshake("127.0.0.1", station.Target(path));
  // A frame of 64 KiB is taken (and dropped); the channel still carries support's reply.
  ws.write(asio::buffer(std::string(64 * 1024, 'a')));
  StaffData("POST", "/" + account_.id + "/messages", R"({"body":"still open"})");
  beast::flat_buffer buffer;
  ws.read(buffer);
  EXPECT_EQ(ParseJsonOr(beast::buffers_to_string(buffer.data())).value("type", ""), "message");
  // One byte more closes it.
  ws.write(asio::buffer(std::string(64 * 1024 + 1, 'a')));
  beast::error_code ec;
  // Bounded, so a service that kept the channel fails below rather than hanging here.
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(20));
  // Frames already on their way are read and dropped until a read fails, which is the close the
  // test is after.
  for (int i = 0; i < 100 && !ec; ++i) {
    buffer.consume(buffer.size());
    ws.read(buffer, ec);
  }
  EXPECT_TRUE(ec);
  EXPECT_TRUE(Eventually([&] {
    return service_->Log().find("live channel closed for account " + account_.id +
                                " installation " + station.installation_id()) != std::string::npos;
  }));
}

// The same tests' setup with a service that sends no pings, so nothing moves the station's read
// deadline.
class SupportLiveWithoutPingsTest : public SupportLiveTest {
 public:
  // The base constructor has already set its own interval; this replaces it before SetUp starts
  // the service.
  SupportLiveWithoutPingsTest() { extra_serve_args_ = {"--live-ping-interval", "0"}; }
};

TEST_F(SupportLiveWithoutPingsTest, TheChannelClosesAfterOneDeadlineAndOpensAgainWithAFlush) {
  auto waits = std::make_shared<support::ManualWaitClock>();
  Station& s = MakeStation("never pinged");
  Live(s, Endpoint(), waits);
  ASSERT_TRUE(AwaitEvent(s, "connected"));
  // With no ping, the station itself gives the channel up once the read deadline of 1.5 seconds
  // has passed.
  ASSERT_TRUE(AwaitEvent(s, "disconnected"));
  ASSERT_TRUE(waits->AwaitWaits(1, seconds(30)));
  EXPECT_EQ(waits->Waits(), std::vector<milliseconds>{seconds(2)});
  // Queued meanwhile: the next opening sends it.
  ASSERT_TRUE(s.app->outbox().Add({"1800000000000000001", "during the wait", {},
                                   "2027-01-15T08:00:00Z", ""}));
  // Ends the wait, and the loop opens the channel a second time. The flush that follows each
  // opening sends the item, so "connected" comes before "sent".
  waits->Advance(seconds(2));
  auto sent = AwaitEvent(s, "sent");
  ASSERT_TRUE(sent);
  EXPECT_EQ(Types(s.Events()),
            (std::vector<std::string>{"connected", "disconnected", "connected", "sent"}));
  EXPECT_EQ(Bodies(account_), std::vector<std::string>{"during the wait"});
}

}  // namespace
}  // namespace norvessa::testing
