// What any client on the LAN can make the clinic server hold, and what it answers a request
// it cannot read: raw TLS connections to the real server on loopback, each test in its own
// network namespace, while a normal client's requests keep being answered.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <mutex>

#include "core/base/log.h"
#include "tests/server/harness.h"

namespace norvessa::testing {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using namespace std::string_literals;

// One TLS connection from a chosen loopback address, written and read by hand.
class RawTls {
 public:
  // open and bind throw on failure, while a failed connect or handshake only leaves ok() false, so
  // a test can check it.
  RawTls(const std::filesystem::path& cert, const std::string& from = "127.0.0.1")
      : tls_(asio::ssl::context::tls_client), stream_(io_, tls_) {
    // The server's own certificate file serves as the trusted root, so the handshake fails against
    // any other certificate.
    tls_.load_verify_file(cert.string());
    tls_.set_verify_mode(asio::ssl::verify_peer);
    auto& socket = stream_.next_layer();
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    timeval tv{5, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), kServerPort), ec);
    if (!ec) stream_.handshake(asio::ssl::stream_base::client, ec);
    ok_ = !ec;
  }
  bool ok() const { return ok_; }

  bool Send(std::string_view bytes) {
    boost::system::error_code ec;
    // asio::write repeats until all bytes are sent or an error occurs, so true means that nothing
    // was left over.
    asio::write(stream_, asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  }

  // Everything the server sends until it closes the connection (or 5 s pass).
  std::string ReadAll() {
    std::string out;
    char buf[4096];
    for (;;) {
      boost::system::error_code ec;
      std::size_t n = stream_.read_some(asio::buffer(buf), ec);
      // Appended before the error is looked at, so bytes that arrive together with the end are
      // kept.
      out.append(buf, n);
      if (ec) break;
    }
    return out;
  }

  // One answer's head and body, read as far as its Content-Length.
  std::string ReadAnswer() {
    std::string out;
    char buf[4096];
    for (;;) {
      auto head_end = out.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        auto cl = out.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", and stoul stops at the line end. Without the
        // header the answer counts as having no body.
        std::size_t length = cl == std::string::npos ? 0 : std::stoul(out.substr(cl + 16));
        // The 4 skips the blank line that ends the head. With the head ending at 100 and a length
        // of 38, the answer is complete at 142 bytes.
        if (out.size() >= head_end + 4 + length) return out;
      }
      boost::system::error_code ec;
      std::size_t n = stream_.read_some(asio::buffer(buf), ec);
      out.append(buf, n);
      if (ec) return out;
    }
  }

 private:
  asio::io_context io_;
  asio::ssl::context tls_;
  // Refers to both members above it, so it has to be declared after them: it is then built last
  // and destroyed first.
  asio::ssl::stream<tcp::socket> stream_;
  bool ok_ = false;
};

int StatusOf(const std::string& answer) {
  // The prefix is nine characters long, so the status is at positions 9 to 11. An empty or cut
  // answer gives -1 and does not throw.
  if (!answer.starts_with("HTTP/1.1 ")) return -1;
  return std::stoi(answer.substr(9, 3));
}

Json BodyOf(const std::string& answer) {
  auto at = answer.find("\r\n\r\n");
  if (at == std::string::npos) return Json();
  // With exceptions turned off, invalid JSON yields a discarded value, which fails the comparison
  // in the test instead of ending it.
  return Json::parse(answer.substr(at + 4), nullptr, false);
}

class WireLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateNetworkProblem().empty()) GTEST_SKIP() << PrivateNetworkProblem();
    prev_sink_ = log::SetSink([this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override {
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  void Make(httpserver::Limits limits = {}) {
    ServerHarness::Options options;
    options.limits = limits;
    // The server counts into the same object the test holds, so the test can read what happened
    // inside it.
    options.counters = counters_;
    options.register_routes = [](http::RouterGroup& api, database::Pool&, broadcast::Broadcaster&) {
      api.POST("/test/echo-size", {[](http::Context& c) {
                 c.JSON(200, Json{{"success", true}, {"data", c.request().body.size()}});
               }});
      api.POST("/test/import", {[](http::Context& c) {
                 c.JSON(200, Json{{"success", true}, {"data", c.request().body.size()}});
               }});
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    staff_ = h_->Employee("assistant");
  }

  std::filesystem::path Cert() const { return h_->data_dir() / "server.crt"; }

  // The normal client, on its own kept-alive connection.
  void ExpectNormalClientAnswered() {
    EXPECT_EQ(h_->Call("GET", "/ping").status, 200);
    EXPECT_EQ(h_->As("POST", "/api/v1/test/echo-size", station_, staff_.token, "{}").status, 200);
  }

  std::vector<std::string> Log() {
    std::lock_guard lock(log_mu_);
    return log_;
  }

  std::shared_ptr<httpserver::Counters> counters_ = std::make_shared<httpserver::Counters>();
  std::unique_ptr<ServerHarness> h_;
  std::string station_;
  Staff staff_;
  log::Sink prev_sink_;
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

TEST_F(WireLimitsTest, AMalformedRequestIsAnsweredAndClosed) {
  Make();
  struct Case {
    std::string name;
    std::string request;
    int status;
    std::string error;
  };
  // The NUL case needs the `s` suffix: without it the text would be taken as a C string and end at
  // the NUL, and the server would wait for the rest of the header.
  std::vector<Case> cases{
      {"a bare CR", "GET /ping HTTP/1.1\rHost: a\r\n\r\n", 400, "malformed request"},
      {"a NUL in a header", "GET /ping HTTP/1.1\r\nHost: a\r\nX-A: b\0c\r\n\r\n"s, 400,
       "malformed request"},
      {"bare LF line ends", "GET /ping HTTP/1.1\nHost: a\n\n", 400, "malformed request"},
      {"a header block over 8 KiB",
       "GET /ping HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n", 431,
       "request header fields too large"},
      {"both Content-Length and Transfer-Encoding",
       "POST /ping HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
       "0\r\n\r\n",
       400, "malformed request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection for each case, because the server closes it after refusing.
    RawTls attack(Cert());
    ASSERT_TRUE(attack.ok());
    ASSERT_TRUE(attack.Send(c.request));
    std::string answer = attack.ReadAll();  // ends: the server closed the connection
    EXPECT_EQ(StatusOf(answer), c.status) << answer.substr(0, 200);
    EXPECT_EQ(BodyOf(answer), Json({{"success", false}, {"error", c.error}}));
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    ExpectNormalClientAnswered();
  }
  // One warning line per refusal, naming the client and nothing it sent.
  auto log = Log();
  auto refusals = std::count_if(log.begin(), log.end(), [](const std::string& line) {
    return line.starts_with("server: rejected malformed request from 127.0.0.1: ");
  });
  EXPECT_EQ(refusals, static_cast<long>(cases.size()));
  // The 9000-character header consists of this letter, so a line that quoted the request would
  // contain it.
  for (const auto& line : log) EXPECT_EQ(line.find("aaaa"), std::string::npos) << line;
}

TEST_F(WireLimitsTest, ARefusedRequestIsAnsweredBeforeItsBodyIsRead) {
  Make();
  const std::size_t big = 16 * 1024 * 1024;
  struct Case {
    std::string name;
    std::string path;
    std::string headers;
    std::uint64_t declared;
    int status;
    std::string error;
  };
  // The first three fail on their credentials, with a length that would fit the upload limit. The
  // last two have valid credentials and fail on the declared length alone, each by one byte: 1 MiB
  // + 1 and 16 MiB + 1.
  std::vector<Case> cases{
      {"no station token", "/api/v1/test/echo-size", "", big, 401, "Authorization header required"},
      {"a forged station token", "/api/v1/test/echo-size", "Authorization: Bearer nope\r\n", big,
       401, "Invalid or expired token"},
      {"no employee token", "/api/v1/test/echo-size", "Authorization: Bearer " + station_ + "\r\n",
       big, 401, "Employee authentication required"},
      {"a JSON route over 1 MiB", "/api/v1/test/echo-size",
       "Authorization: Bearer " + station_ + "\r\nX-USER-TOKEN: " + staff_.token + "\r\n",
       1024 * 1024 + 1, 413, "request body too large"},
      {"an upload over the upload limit", "/api/v1/images/upload",
       "Authorization: Bearer " + station_ + "\r\nX-USER-TOKEN: " + staff_.token + "\r\n", big + 1,
       413, "request body too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawTls attack(Cert());
    ASSERT_TRUE(attack.ok());
    // Only the head is sent: the answer comes without waiting for any of the body.
    ASSERT_TRUE(attack.Send("POST " + c.path + " HTTP/1.1\r\nHost: a\r\n" + c.headers +
                            "Content-Type: application/json\r\nContent-Length: " +
                            std::to_string(c.declared) + "\r\n\r\n"));
    // As no body follows, a server that read it first would leave this waiting.
    std::string answer = attack.ReadAnswer();
    EXPECT_EQ(StatusOf(answer), c.status) << answer.substr(0, 300);
    EXPECT_EQ(BodyOf(answer).value("error", ""), c.error);
    ExpectNormalClientAnswered();
  }
  // Only the three credential refusals are counted here; the two 413 answers are not.
  EXPECT_EQ(counters_->refused_before_body.load(), 3u);

  // A whole 16 MiB body sent without a token: refused, and the server held none of it.
  std::uint64_t read_before = counters_->body_bytes_read.load();
  Response refused = h_->Call("POST", "/api/v1/test/echo-size", {}, std::string(big, 'x'));
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(counters_->body_bytes_read.load(), read_before);
  // The largest request held stays below 1 MiB although 16 MiB were declared and sent.
  EXPECT_LT(counters_->largest_request_bytes.load(), 1024u * 1024u);

  // Within their limits both kinds of route read their body.
  std::string json_body = "\"" + std::string(1024 * 1024 - 2, 'x') + "\"";
  // The two quotes make the body exactly 1 MiB, the largest a JSON route takes; the 413 case above
  // was one byte longer.
  Response json = h_->As("POST", "/api/v1/test/echo-size", station_, staff_.token, json_body);
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.json()["data"], 1024 * 1024);
  // 4 MiB would be too much for the JSON route, so a 200 shows that the import path has the larger
  // limit.
  Response import =
      h_->As("POST", "/api/v1/test/import", station_, staff_.token, std::string(4 << 20, 'x'));
  EXPECT_EQ(import.status, 200);
  EXPECT_EQ(import.json()["data"], 4 << 20);
}

TEST_F(WireLimitsTest, ConnectionsBeyondTheLimitsAre503UntilOthersClose) {
  httpserver::Limits limits;
  limits.connections_per_address = 3;
  limits.connections = 5;  // the normal client's connection is one of them
  Make(limits);
  // Opens the normal client's connection first, so that it already holds one of the five places
  // when the others arrive.
  ExpectNormalClientAnswered();

  // Reads one answer only and leaves the connection open, so it goes on counting against the
  // limits.
  auto ping = [](RawTls& c) {
    if (!c.Send("GET /ping HTTP/1.1\r\nHost: a\r\n\r\n")) return -1;
    return StatusOf(c.ReadAnswer());
  };
  // Idle connections from one address, up to its limit.
  std::vector<std::unique_ptr<RawTls>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawTls>(Cert(), "127.0.0.2"));
    ASSERT_TRUE(held.back()->ok());
  }
  {
    // The fourth from this address but only the fifth overall, so the limit per address alone can
    // refuse it. The handshake still succeeds: the refusal is sent as a readable answer over TLS.
    RawTls over(Cert(), "127.0.0.2");
    ASSERT_TRUE(over.ok());
    ASSERT_TRUE(over.Send("GET /ping HTTP/1.1\r\nHost: a\r\n\r\n"));
    std::string answer = over.ReadAll();
    EXPECT_EQ(StatusOf(answer), 503) << answer;
    EXPECT_EQ(BodyOf(answer), Json({{"success", false}, {"error", "Too many connections"}}));
  }
  // Another address still gets in, up to the limit of everyone together.
  RawTls other(Cert(), "127.0.0.3");
  // This takes the fifth and last place: the normal client, three held ones and this one.
  EXPECT_EQ(ping(other), 200);
  {
    // The first from its address but the sixth overall, so here the common limit refuses it.
    RawTls over(Cert(), "127.0.0.4");
    EXPECT_EQ(ping(over), 503);
  }
  ExpectNormalClientAnswered();  // its kept-alive connection is within the limits

  // Closing connections makes room again.
  held.clear();
  // The server may notice the closed connections a little later, so the attempt is repeated. Each
  // refused try closes its own connection before the next one.
  ASSERT_TRUE(WaitFor(
      [&] {
        RawTls again(Cert(), "127.0.0.2");
        return ping(again) == 200;
      },
      5s));
  // At least the two refusals above; the repeated tries may have added more, so the exact number
  // is not fixed.
  EXPECT_GE(counters_->refused_connections.load(), 2u);
}

}  // namespace
}  // namespace norvessa::testing
