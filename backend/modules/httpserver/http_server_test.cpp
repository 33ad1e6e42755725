#include "modules/httpserver/http_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <fstream>
#include <thread>

#include "core/base/files.h"
#include "modules/httpserver/tls.h"

namespace norvessa::httpserver {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr std::size_t kFileSize = 12 * 1024 * 1024;
constexpr std::size_t kPiece = 64 * 1024;

// A server on loopback whose write limit is two seconds, answering GET /file with a file
// larger than what the two sockets' buffers hold, so that a client which stops reading
// stops the server's writes.
class FileAnswerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = *MakePrivateTempDir("nv-http-file");
    auto certs = EnsureServerCert(dir_ / "tls", "127.0.0.1");
    ASSERT_TRUE(certs) << certs.error().message;
    cert_ = certs->cert;
    file_ = dir_ / "package.bin";
    {
      std::string bytes(kFileSize, '\0');
      for (std::size_t i = 0; i < kFileSize; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
      std::ofstream(file_, std::ios::binary) << bytes;
    }
    auto router = std::make_shared<http::Router>();
    router->GET("/file", {[this](http::Context& c) {
                  auto& res = c.response();
                  res.status = 200;
                  res.body_file = file_.string();
                  res.written = true;
                }});
    auto acceptor = Bind(listeners_, "127.0.0.1", 0);
    ASSERT_TRUE(acceptor) << acceptor.error().message;
    port_ = (*acceptor)->local_endpoint().port();
    auto tls = MakeTlsContext(certs->cert.string(), certs->key.string());
    ASSERT_TRUE(tls) << tls.error().message;
    server_ = std::make_shared<HttpServer>(listeners_, std::vector<asio::io_context*>{&connection_},
                                           workers_, *tls, router,
                                           Timeouts{.read = 5s, .write = 2s, .idle = 5s});
    for (asio::io_context* io : {&listeners_, &connection_, &workers_}) {
      threads_.emplace_back([io] {
        auto guard = asio::make_work_guard(*io);
        io->run();
      });
    }
    serving_ = std::jthread([server = server_, a = std::move(*acceptor)]() mutable {
      (void)server->Serve(std::move(a));
    });
  }

  void TearDown() override {
    if (server_) (void)server_->Shutdown(1s);
    if (serving_.joinable()) serving_.join();
    for (asio::io_context* io : {&listeners_, &connection_, &workers_}) io->stop();
    threads_.clear();
    std::filesystem::remove_all(dir_);
  }

  // Asks for the file over a connection with a small receive buffer, then reads what comes:
  // `pause` after each `kPiece` bytes, and `stall` once, after the first read. (The kernel
  // wakes a blocked writer only once half its queue has drained, so a reader much slower
  // than this would leave the server's writes waiting longer than the limit.)
  // Returns the bytes of the body received before the answer ended or the server closed.
  std::size_t Fetch(std::chrono::milliseconds pause, std::chrono::milliseconds stall) {
    asio::io_context io;
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.load_verify_file(cert_.string());
    tls.set_verify_mode(asio::ssl::verify_peer);
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, tls);
    auto& socket = stream.next_layer();
    socket.open(asio::ip::tcp::v4());
    int small = 64 * 1024;
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
    stream.handshake(asio::ssl::stream_base::client);
    const std::string ask = "GET /file HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    asio::write(stream, asio::buffer(ask));

    std::string head;
    bool in_body = false;
    std::size_t body = 0;
    std::vector<char> buf(64 * 1024);
    bool first = true;
    std::size_t paused_at = 0;
    for (;;) {
      boost::system::error_code ec;
      std::size_t n = stream.read_some(asio::buffer(buf), ec);
      if (!in_body) {
        head.append(buf.data(), n);
        auto end = head.find("\r\n\r\n");
        if (end != std::string::npos) {
          in_body = true;
          body = head.size() - end - 4;
          head.resize(end);
        }
      } else {
        // The content, checked as it comes: a piece sent twice or left out shows.
        for (std::size_t i = 0; i < n; ++i) {
          if (buf[i] != static_cast<char>((body + i) * 7 % 251)) {
            ADD_FAILURE() << "byte " << body + i << " differs";
            return body;
          }
        }
        body += n;
      }
      if (ec || body >= kFileSize) break;
      if (first) std::this_thread::sleep_for(stall);
      first = false;
      if (body >= paused_at + kPiece) {
        std::this_thread::sleep_for(pause);
        paused_at = body;
      }
    }
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
    return body;
  }

  std::filesystem::path dir_, cert_, file_;
  int port_ = 0;
  asio::io_context listeners_{1}, connection_{1}, workers_{1};
  std::shared_ptr<HttpServer> server_;
  std::vector<std::jthread> threads_;
  std::jthread serving_;
};

TEST_F(FileAnswerTest, ASlowReaderGetsTheWholeFilePastTheWriteLimit) {
  // About four seconds in all, never two without reading.
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(Fetch(20ms, 10ms), kFileSize);
  EXPECT_GT(std::chrono::steady_clock::now() - began, 2s);
}

TEST_F(FileAnswerTest, AReaderThatStopsForLongerThanTheWriteLimitIsCutOff) {
  EXPECT_LT(Fetch(0ms, 5s), kFileSize);
}

}  // namespace
}  // namespace norvessa::httpserver
