#include "bridge/browser_transport.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "bridge/protocol.h"

namespace norvessa::bridge {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

const std::map<std::string, std::string, std::less<>>& Files() {
  static const auto* files = new std::map<std::string, std::string, std::less<>>{
      {"index.html", "<!doctype html><title>Norvessa</title>"},
      {"assets/app-1a2b.js", "export const x = 1;\n"},
      {"assets/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
  };
  return *files;
}

// Answers only the files it holds; the transport itself falls back to the start page.
std::optional<InterfaceFile> Lookup(std::string_view path) {
  auto it = Files().find(path);
  if (it == Files().end()) return std::nullopt;
  return InterfaceFile{it->first, it->second};
}

// Answers the start page for every other path, as the embedded interface does.
std::optional<InterfaceFile> LookupWithFallback(std::string_view path) {
  if (auto file = Lookup(path)) return file;
  return Lookup("index.html");
}

class BrowserTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dispatcher_.Bind("Echo", [](std::string s) { return s; }));
    ASSERT_TRUE(dispatcher_.Bind("Notify", [this](std::string text) {
      events_.Emit("support:event", Json{{"type", "message"}, {"text", text}});
    }));
    ASSERT_TRUE(dispatcher_.Bind("Wait", [this] { released_future_.wait(); }));
    ASSERT_TRUE(transport_.Start());
    events_.SetReady(true);
  }

  // A failed check must not leave the pool waiting on a blocked call at teardown.
  ~BrowserTransportTest() override { Release(); }
  void Release() {
    if (!released_) release_.set_value();
    released_ = true;
  }

  std::string Host() const { return "127.0.0.1:" + std::to_string(transport_.port()); }

  // Opens the bridge socket; on refusal returns the HTTP status of the answer.
  http::status Open(websocket::stream<tcp::socket>& ws, const std::string& target,
                    const std::string& origin) {
    net::connect(ws.next_layer(),
                 std::vector{tcp::endpoint(net::ip::make_address("127.0.0.1"), transport_.port())});
    ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      if (!origin.empty()) req.set(http::field::origin, origin);
    }));
    websocket::response_type res;
    beast::error_code ec;
    ws.handshake(res, Host(), target, ec);
    return res.result();
  }

  http::response<http::string_body> Get(const std::string& target,
                                        http::verb verb = http::verb::get,
                                        std::uint16_t port = 0) {
    if (port == 0) port = transport_.port();
    tcp::socket socket(io_);
    net::connect(socket, std::vector{tcp::endpoint(net::ip::make_address("127.0.0.1"), port)});
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, Host());
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    return res;
  }

  static Json ReadFrame(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return Json::parse(beast::buffers_to_string(buffer.data()));
  }

  std::promise<void> release_;
  std::shared_future<void> released_future_ = release_.get_future().share();
  bool released_ = false;
  net::io_context io_;
  Dispatcher dispatcher_{3};  // room for two blocked calls and one more
  EventEmitter events_;
  BrowserTransport transport_{dispatcher_, events_,
                              BrowserOptions{.files = Lookup, .port = 0, .announce = [](auto) {}}};
};

TEST_F(BrowserTransportTest, PageWithTheSecretCallsAndHearsEvents) {
  websocket::stream<tcp::socket> ws(io_);
  ASSERT_EQ(Open(ws, "/bridge?secret=" + transport_.secret(), transport_.Origin()),
            http::status::switching_protocols);

  ws.write(net::buffer(std::string(R"({"id":1,"method":"Echo","args":["bonjour"]})")));
  EXPECT_EQ(ReadFrame(ws), Json({{"id", 1}, {"result", "bonjour"}}));

  ws.write(net::buffer(std::string(R"({"id":2,"method":"Notify","args":["hello"]})")));
  // The event is emitted inside the method, so it reaches the page ahead of the reply.
  EXPECT_EQ(ReadFrame(ws),
            Json({{"event", "support:event"}, {"data", {{"type", "message"}, {"text", "hello"}}}}));
  EXPECT_EQ(ReadFrame(ws), Json({{"id", 2}, {"result", nullptr}}));

  ws.write(net::buffer(std::string(R"({"id":3,"method":"Missing","args":[]})")));
  EXPECT_EQ(ReadFrame(ws), Json({{"id", 3}, {"error", "unknown method \"Missing\""}}));
  ws.close(websocket::close_code::normal);
}

TEST_F(BrowserTransportTest, ASlowCallDoesNotHoldUpTheNextOne) {
  websocket::stream<tcp::socket> ws(io_);
  ASSERT_EQ(Open(ws, "/bridge?secret=" + transport_.secret(), transport_.Origin()),
            http::status::switching_protocols);
  ws.write(net::buffer(std::string(R"({"id":1,"method":"Wait","args":[]})")));
  ws.write(net::buffer(std::string(R"({"id":2,"method":"Echo","args":["next"]})")));
  EXPECT_EQ(ReadFrame(ws), Json({{"id", 2}, {"result", "next"}}));
  Release();
  EXPECT_EQ(ReadFrame(ws), Json({{"id", 1}, {"result", nullptr}}));
  ws.close(websocket::close_code::normal);
}

TEST_F(BrowserTransportTest, RepliesOutlivingTheirPageOrTheTransportAreDropped) {
  {
    websocket::stream<tcp::socket> ws(io_);
    ASSERT_EQ(Open(ws, "/bridge?secret=" + transport_.secret(), transport_.Origin()),
              http::status::switching_protocols);
    ws.write(net::buffer(std::string(R"({"id":1,"method":"Wait","args":[]})")));
    ws.next_layer().close();  // the page reloads with its call still running
  }
  websocket::stream<tcp::socket> ws(io_);
  ASSERT_EQ(Open(ws, "/bridge?secret=" + transport_.secret(), transport_.Origin()),
            http::status::switching_protocols);
  ws.write(net::buffer(std::string(R"({"id":2,"method":"Wait","args":[]})")));
  ws.write(net::buffer(std::string(R"({"id":3,"method":"Echo","args":["still here"]})")));
  EXPECT_EQ(ReadFrame(ws), Json({{"id", 3}, {"result", "still here"}}));
  transport_.Stop();
  Release();  // both waiting calls now reply into a closed page and a stopped transport
  dispatcher_.Shutdown();  // waits for those replies
}

TEST_F(BrowserTransportTest, WindowCallsAreNoOps) {
  websocket::stream<tcp::socket> ws(io_);
  ASSERT_EQ(Open(ws, "/bridge?secret=" + transport_.secret(), transport_.Origin()),
            http::status::switching_protocols);
  int id = 0;
  for (const char* call : {R"("WindowMinimise","args":[])", R"("WindowMaximise","args":[])",
                           R"("WindowClose","args":[])", R"("WindowSetSize","args":[1280,800])",
                           R"("WindowStartDrag","args":[])"}) {
    ++id;
    ws.write(net::buffer(fmt::format(R"({{"id":{},"method":{}}})", id, call)));
    EXPECT_EQ(ReadFrame(ws), Json({{"id", id}, {"result", nullptr}})) << call;
  }
  ws.close(websocket::close_code::normal);
}

TEST_F(BrowserTransportTest, RefusesASocketWithoutSecretOrFromAnotherOrigin) {
  const std::string secret = transport_.secret();
  std::string wrong = secret;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string target;
    std::string origin;
  };
  const std::vector<Case> cases = {
      {"no secret", "/bridge", transport_.Origin()},
      {"empty secret", "/bridge?secret=", transport_.Origin()},
      {"wrong secret", "/bridge?secret=" + wrong, transport_.Origin()},
      {"secret prefix", "/bridge?secret=" + secret.substr(0, 10), transport_.Origin()},
      {"another origin", "/bridge?secret=" + secret, "http://evil.example"},
      {"another port", "/bridge?secret=" + secret, "http://127.0.0.1:1"},
      {"no origin", "/bridge?secret=" + secret, ""},
      {"another path", "/other?secret=" + secret, transport_.Origin()},
  };
  for (const auto& c : cases) {
    websocket::stream<tcp::socket> ws(io_);
    EXPECT_EQ(Open(ws, c.target, c.origin), http::status::forbidden) << c.name;
  }
}

TEST_F(BrowserTransportTest, EventsBeforeStartupAreDropped) {
  events_.SetReady(false);
  websocket::stream<tcp::socket> ws(io_);
  ASSERT_EQ(Open(ws, "/bridge?secret=" + transport_.secret(), transport_.Origin()),
            http::status::switching_protocols);
  ws.write(net::buffer(std::string(R"({"id":1,"method":"Notify","args":["early"]})")));
  // Only the reply arrives; had the event gone out it would precede it.
  EXPECT_EQ(ReadFrame(ws), Json({{"id", 1}, {"result", nullptr}}));
  ws.close(websocket::close_code::normal);
}

TEST_F(BrowserTransportTest, ServesTheSinglePageBuild) {
  struct Case {
    std::string target;
    std::string body;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"/", Files().at("index.html"), "text/html; charset=utf-8"},
      {"/some/route", Files().at("index.html"), "text/html; charset=utf-8"},
      {"/patients/42?tab=visits", Files().at("index.html"), "text/html; charset=utf-8"},
      {"/assets/missing.js", Files().at("index.html"), "text/html; charset=utf-8"},
      {"/assets/app-1a2b.js", Files().at("assets/app-1a2b.js"), "text/javascript; charset=utf-8"},
      {"/assets/logo.png", Files().at("assets/logo.png"), "image/png"},
  };
  // The same answers whether the file set falls back to the start page itself (as the
  // embedded interface does) or leaves that to the transport.
  Dispatcher dispatcher{1};
  EventEmitter events;
  BrowserTransport with_fallback{
      dispatcher, events,
      BrowserOptions{.files = LookupWithFallback, .port = 0, .announce = [](auto) {}}};
  ASSERT_TRUE(with_fallback.Start());
  for (std::uint16_t port : {transport_.port(), with_fallback.port()}) {
    for (const auto& c : cases) {
      auto res = Get(c.target, http::verb::get, port);
      EXPECT_EQ(res.result(), http::status::ok) << c.target << " on " << port;
      EXPECT_EQ(res.body(), c.body) << c.target << " on " << port;
      EXPECT_EQ(res[http::field::content_type], c.type) << c.target << " on " << port;
    }
  }
  with_fallback.Stop();
  EXPECT_EQ(Get("/", http::verb::post).result(), http::status::method_not_allowed);
}

TEST(ContentTypeTest, FromTheExtension) {
  EXPECT_EQ(ContentTypeFor("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("assets/x.MJS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("assets/x.css"), "text/css; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("fonts/a.woff2"), "font/woff2");
  EXPECT_EQ(ContentTypeFor("icon.svg"), "image/svg+xml");
  EXPECT_EQ(ContentTypeFor("v1.2/LICENSE"), "application/octet-stream");
}

}  // namespace
}  // namespace norvessa::bridge
