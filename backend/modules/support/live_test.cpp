/*
 * Checks the live channel in two ways: table tests for the decoding and the back-off, and an app
 * run against a real TLS WebSocket server on loopback. The server accepts on one thread and serves
 * each connection on another, which records the request target, writes its scripted frames and
 * then pings. What the app emits and logs arrives on other threads, so both are collected under
 * mutexes and the test polls for them. A manual clock holds the app's loop between attempts, so
 * the test decides when it reconnects.
 */
#include "modules/support/live.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <thread>

#include "core/base/files.h"
#include "core/base/log.h"
#include "modules/support/support_app.h"
#include "modules/support/testing/cloud.h"

namespace norvessa::support {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A known field of the wrong JSON type fails the whole event, while an unknown type or an extra
// field still decodes. A "message" event without its record decodes too, so callers must be ready
// for an absent message.
TEST(LiveEventTest, MessagesDecodeByTheirShape) {
  struct Case {
    const char* bytes;
    bool decodes;
    const char* type;
    bool has_message;
    const char* conversation_id;
  };
  const Case cases[] = {
      {R"({"type":"message","message":{"id":"m-1","body":"hi"}})", true, "message", true, ""},
      {R"({"type":"message"})", true, "message", false, ""},
      {R"({"type":"logs.requested","conversationId":"c-1"})", true, "logs.requested", false, "c-1"},
      {R"({"type":"something.new","extra":1})", true, "something.new", false, ""},
      {R"({"type":"message","message":"not a record"})", false, "", false, ""},
      {R"({"type":7})", false, "", false, ""},
      {R"([1,2])", false, "", false, ""},
      {"not json", false, "", false, ""},
      {"", false, "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto event = ParseLiveEvent(c.bytes);
    // Fatal on a mismatch, so that the lines below never read an event that isn't there.
    ASSERT_EQ(event.has_value(), c.decodes);
    if (!event) continue;
    EXPECT_EQ(event->type, c.type);
    EXPECT_EQ(event->message.has_value(), c.has_message);
    EXPECT_EQ(event->conversation_id, c.conversation_id);
  }
}

// The cap applies after the doubling: 32 s would give 64 s and 45 s would give 90 s, and both
// become 60 s.
TEST(LiveEventTest, WaitsDoubleUpToAMinute) {
  const std::pair<milliseconds, milliseconds> cases[] = {
      {seconds(2), seconds(4)},   {seconds(16), seconds(32)}, {seconds(32), seconds(60)},
      {seconds(60), seconds(60)}, {seconds(45), seconds(60)},
  };
  for (const auto& [wait, next] : cases) EXPECT_EQ(NextWait(wait), next) << wait.count();
}

// A WebSocket server on loopback that sends each connection the frames of its script (the
// last script for every later one), then pings it until it goes: frames the real service
// never sends.
class ScriptedLiveServer {
 public:
  // Needs at least one script, as Accept falls back to the last one. The socket is bound and
  // listening before the thread starts, so Endpoint() can be used as soon as the constructor
  // returns.
  explicit ScriptedLiveServer(std::vector<std::vector<std::string>> scripts)
      : certs_(httpclient::testing::MakeCaAndLeaf()), scripts_(std::move(scripts)) {
    tls_.use_certificate_chain(asio::buffer(certs_.leaf.cert_pem));
    tls_.use_private_key(asio::buffer(certs_.leaf.key_pem), asio::ssl::context::pem);
    acceptor_.open(tcp::v4());
    // Port 0 lets the system pick a free port; Endpoint() reads back which one it was.
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    thread_ = std::jthread([this](std::stop_token stop) { Accept(stop); });
  }
  ~ScriptedLiveServer() {
    thread_.request_stop();
    // The accepting thread is the one that appends to connections_, so it must be over before the
    // vector is cleared. Clearing it then stops and joins each connection's thread while the TLS
    // context, the mutex and the targets still exist.
    thread_.join();
    connections_.clear();
  }
  std::string Endpoint() const {
    return "https://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/";
  }
  httpclient::Trust Trust() const { return httpclient::Trust::CustomCa(certs_.ca.cert_pem); }
  std::vector<std::string> Targets() {
    std::lock_guard lock(mu_);
    return targets_;
  }

 private:
  void Accept(std::stop_token stop) {
    std::size_t count = 0;
    while (!stop.stop_requested()) {
      pollfd p{acceptor_.native_handle(), POLLIN, 0};
      // A blocking accept would not notice the stop request. Polling for 50 ms at a time bounds
      // how long the destructor waits for this thread.
      if (::poll(&p, 1, 50) <= 0) continue;
      tcp::socket socket(io_);
      beast::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) continue;
      // With two scripts, connections 0, 1 and 2 get scripts 0, 1 and 1.
      auto script = scripts_[std::min(count++, scripts_.size() - 1)];
      // The socket is moved into the thread's function and the script copied, since both locals
      // end with this turn of the loop.
      connections_.emplace_back([this, s = std::move(socket), script](std::stop_token st) mutable {
        Serve(st, std::move(s), script);
      });
    }
  }
  // One error code runs through all the steps: after the first failure no more frames are written
  // and the thread ends.
  void Serve(std::stop_token stop, tcp::socket socket, const std::vector<std::string>& script) {
    beast::error_code ec;
    websocket::stream<asio::ssl::stream<tcp::socket>> ws(std::move(socket), tls_);
    ws.next_layer().handshake(asio::ssl::stream_base::server, ec);
    beast::flat_buffer buffer;
    beast::http::request<beast::http::string_body> request;
    // The upgrade request is read here rather than by the WebSocket stream, so that its target can
    // be kept.
    if (!ec) beast::http::read(ws.next_layer(), buffer, request, ec);
    if (ec) return;
    {
      std::lock_guard lock(mu_);
      // Recorded before the handshake is answered: once a client counts itself connected, its
      // target is already in the list.
      targets_.emplace_back(request.target());
    }
    ws.accept(request, ec);
    for (const auto& frame : script) {
      if (!ec) ws.write(asio::buffer(frame), ec);
    }
    // The pings keep the client's read deadline from running out after the script. A ping that
    // fails is also how this thread learns that the client has gone.
    while (!ec && !stop.stop_requested()) {
      ws.ping({}, ec);
      std::this_thread::sleep_for(milliseconds(100));
    }
  }

  httpclient::testing::CaAndLeaf certs_;
  std::vector<std::vector<std::string>> scripts_;
  // Never run: the sockets on it are used with blocking calls only.
  asio::io_context io_;
  asio::ssl::context tls_{asio::ssl::context::tls_server};
  tcp::acceptor acceptor_{io_};
  std::mutex mu_;
  std::vector<std::string> targets_;
  std::vector<std::jthread> connections_;
  std::jthread thread_;  // last: stopped first
};

// Checks at once and then every 20 ms, for up to 30 s. The check runs without any lock held, so it
// must take those it needs.
bool Eventually(const std::function<bool()>& check) {
  auto until = std::chrono::steady_clock::now() + seconds(30);
  while (!check()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

// Of the first script's eight frames, three produce events: the message without a record, the log
// request and the full message. The unknown type decodes but maps to no event, three frames do not
// decode, and the last ends the connection. With "connected" and "disconnected" around them that
// makes five events.
TEST(SupportLiveChannelTest, FramesTheServiceNeverSendsAreSkippedOrCloseTheChannel) {
  fs::path dir = MakePrivateTempDir("support-live-test").value();
  std::vector<std::string> lines;
  std::mutex lines_mu;
  // Called from the app's thread as well, hence the lock. The sink refers to locals of this test,
  // so the previous one is put back before they go.
  auto previous = log::SetSink([&](std::string_view line) {
    std::lock_guard lock(lines_mu);
    lines.emplace_back(line);
  });
  {
    // The last frame is 1,048,577 bytes, one more than the default limit. The second script is
    // empty, so the second connection only gets pings and stays open.
    ScriptedLiveServer server({{
                                   R"({"type":"message"})",
                                   "not json",
                                   R"({"type":"something.new"})",
                                   R"([1,2])",
                                   R"({"type":"message","message":"not a record"})",
                                   R"({"type":"logs.requested","conversationId":"c-9"})",
                                   R"({"type":"message","message":{"id":"m-2","body":"hi"}})",
                                   std::string((1u << 20) + 1, 'x'),
                               },
                               {}});
    testing::FakeCloud keys(nullptr);  // the service's key pair only
    testing::Station station(dir, keys);
    bridge::EventEmitter events;
    std::mutex mu;
    std::vector<Json> emitted;
    events.SetSink([&](std::string frame) {
      Json j = Json::parse(frame, nullptr, false);
      std::lock_guard lock(mu);
      emitted.push_back(j["data"]);
    });
    events.SetReady(true);
    auto waits = std::make_shared<ManualWaitClock>();
    SupportAppOptions o;
    o.client.trust = server.Trust();
    o.waits = waits;
    // Declared after the emitter, the collected events and the server, so that it is destroyed,
    // and its thread joined, before anything that thread uses.
    auto app = NewSupportApp(dir, station.manager, server.Endpoint(), std::move(o));
    app->Startup(&events);
    auto types = [&] {
      std::lock_guard lock(mu);
      std::vector<std::string> out;
      for (const auto& e : emitted) out.push_back(e.value("type", ""));
      return out;
    };
    const std::vector<std::string> first = {"connected", "message", "logs_requested", "message",
                                            "disconnected"};
    ASSERT_TRUE(Eventually([&] { return types().size() >= first.size(); }));
    EXPECT_EQ(types(), first);
    {
      std::lock_guard lock(mu);
      EXPECT_FALSE(emitted[1].contains("message"));
      EXPECT_EQ(emitted[2].value("conversationId", ""), "c-9");
      EXPECT_EQ(emitted[3]["message"].value("body", ""), "hi");
    }
    // The oversized message is the one read failure logged; the next attempt is 2 s later.
    ASSERT_TRUE(waits->AwaitWaits(1, seconds(30)));
    // The manual clock stands still, so the loop stays in this wait and cannot reconnect before
    // the Advance below.
    EXPECT_EQ(waits->Waits(), std::vector<milliseconds>{seconds(2)});
    waits->Advance(seconds(2));
    ASSERT_TRUE(Eventually([&] { return types().size() == first.size() + 1; }));
    EXPECT_EQ(types().back(), "connected");
    // Joins the loop, so no third connection can be added to the targets counted next.
    app->Shutdown();
    auto targets = server.Targets();
    ASSERT_EQ(targets.size(), 2u);
    // The account ID is escaped for a query: the space becomes "+" and the "&" becomes "%26",
    // which would otherwise start a new parameter.
    EXPECT_EQ(targets[0], "/v1/clinics/support/live?accountId=acct+7%26x");
  }
  // The app is gone by now and the sink is detached here, so the lines can be read below without
  // the lock.
  log::SetSink(previous);
  std::vector<std::string> support_lines;
  for (const auto& l : lines) {
    if (l.starts_with("support: ")) support_lines.push_back(l);
  }
  // Comparing the whole list also proves that the skipped frames left no line in the log.
  EXPECT_EQ(support_lines,
            std::vector<std::string>{"support: live connection: a live message over 1 MiB was refused"});
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The exact text matters: a failed connection attempt would give an error too, but not this
// refusal. It is spelled out here, so a change to the constant fails the test.
TEST(SupportLiveChannelTest, OnlyAnHttpsServiceIsConnectedTo) {
  fs::path dir = MakePrivateTempDir("support-live-test").value();
  testing::FakeCloud keys(nullptr);
  testing::Station station(dir, keys);
  for (const char* endpoint : {"http://127.0.0.1:1/", "ws://127.0.0.1:1/"}) {
    SCOPED_TRACE(endpoint);
    auto client = NewClient(endpoint, station.manager, {});
    std::stop_source stop;
    auto connection = client->Connect(stop.get_token(), LiveOptions{});
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().message, "refusing to connect over a non-HTTPS server URL");
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace norvessa::support
