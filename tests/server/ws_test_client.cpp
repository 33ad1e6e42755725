#include "tests/server/ws_test_client.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace norvessa::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

class WsTestClient::Impl {
 public:
  explicit Impl(const std::filesystem::path& cert_file)
      : tls_(asio::ssl::context::tls_client), ws_(io_, tls_) {
    boost::system::error_code ec;
    // A load error is not reported from here: with no certificate to trust, verify_peer makes the
    // TLS handshake in Open fail, and Connect returns that failure.
    tls_.load_verify_file(cert_file.string(), ec);
    tls_.set_verify_mode(asio::ssl::verify_peer);
  }

  // A step runs only if the one before it left `ec` clear, so the message returned is that of the
  // first failure. The io thread does not exist yet, so these blocking calls have the stream to
  // themselves.
  Status Open(int port, Mode mode) {
    boost::system::error_code ec;
    auto& socket = beast::get_lowest_layer(ws_);
    socket.connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
    if (!ec) ws_.next_layer().handshake(asio::ssl::stream_base::client, ec);
    if (!ec) ws_.handshake(fmt::format("127.0.0.1:{}", port), "/api/v1/ws", ec);
    if (ec) return Failf("{}", ec.message());
    // Beast calls this from within a read, so a silent client counts no pings and notes no close
    // frame.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      std::lock_guard lock(mu_);
      if (kind == websocket::frame_type::ping) ++pings_;
      if (kind == websocket::frame_type::close) close_frame_ = true;
    });
    if (mode == Mode::kReading) asio::post(io_, [this] { ReadNext(); });
    thread_ = std::thread([this] { io_.run(); });
    return Ok();
  }

  ~Impl() {
    // The close makes a pending read fail, after which ReadNext posts nothing more; with the guard
    // gone too, run() returns and the join can finish. After a failed Open there is no thread to
    // join.
    asio::post(io_, [this] { beast::get_lowest_layer(ws_).close(); });
    guard_.reset();
    if (thread_.joinable()) thread_.join();
  }

  Status Send(const std::string& text) {
    std::promise<boost::system::error_code> done;
    auto result = done.get_future();
    // Posted because the stream is not thread-safe and the reads use it on the io thread; the
    // future brings the write's result back to the caller.
    asio::post(io_, [&] {
      ws_.text(true);
      ws_.async_write(asio::buffer(text),
                      [&](beast::error_code ec, std::size_t) { done.set_value(ec); });
    });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      return Failf("write timed out");
    }
    auto ec = result.get();
    if (ec) return Failf("{}", ec.message());
    return Ok();
  }

  std::optional<std::string> Next(std::chrono::milliseconds wait) {
    std::unique_lock lock(mu_);
    // The end of the socket wakes this wait too, but nullopt is returned only for an empty queue,
    // so frames received before the end still come out after it.
    cv_.wait_for(lock, wait, [&] { return !frames_.empty() || ended_; });
    if (frames_.empty()) return std::nullopt;
    std::string f = std::move(frames_.front());
    frames_.pop_front();
    return f;
  }

  bool WaitEnded(std::chrono::milliseconds wait) {
    std::unique_lock lock(mu_);
    // `ended_` is set by a failed read, so for a silent client this waits the full time and
    // returns false.
    return cv_.wait_for(lock, wait, [&] { return ended_; });
  }
  bool GotCloseFrame() {
    std::lock_guard lock(mu_);
    return close_frame_;
  }
  std::pair<int, std::string> CloseReason() {
    std::lock_guard lock(mu_);
    return close_reason_;
  }
  int Pings() {
    std::lock_guard lock(mu_);
    return pings_;
  }

 private:
  void ReadNext() {
    ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
      std::lock_guard lock(mu_);
      if (ec) {
        // The control callback has noted the close frame before the read fails with it. A
        // connection cut without one leaves the pair at 0 and empty.
        if (close_frame_) {
          close_reason_ = {static_cast<int>(ws_.reason().code),
                           std::string(ws_.reason().reason.data(), ws_.reason().reason.size())};
        }
        ended_ = true;
        cv_.notify_all();
        return;
      }
      frames_.push_back(beast::buffers_to_string(buffer_.data()));
      // The bytes were copied into `frames_`; left here, they would stand in front of the next
      // message.
      buffer_.consume(buffer_.size());
      cv_.notify_all();
      // Posted, so the next read starts after this handler has returned and released `mu_`.
      asio::post(io_, [this] { ReadNext(); });
    });
  }

  asio::io_context io_;
  // Keeps run() from returning while a silent client has nothing pending.
  asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
  asio::ssl::context tls_;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
  beast::flat_buffer buffer_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> frames_;
  bool ended_ = false;
  bool close_frame_ = false;
  std::pair<int, std::string> close_reason_;
  int pings_ = 0;
};

Result<std::unique_ptr<WsTestClient>> WsTestClient::Connect(int port,
                                                            const std::filesystem::path& cert,
                                                            Mode mode) {
  auto impl = std::make_unique<Impl>(cert);
  NV_RETURN_IF_ERROR(impl->Open(port, mode));
  return std::unique_ptr<WsTestClient>(new WsTestClient(std::move(impl)));
}

WsTestClient::WsTestClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsTestClient::~WsTestClient() = default;

Status WsTestClient::Send(const std::string& text) { return impl_->Send(text); }

Status WsTestClient::Auth(const std::string& device_token, const std::string& employee_token) {
  Json frame = Json::object();
  frame["type"] = "auth";
  frame["data"] = Json::object();
  frame["data"]["deviceToken"] = device_token;
  frame["data"]["employeeToken"] = employee_token;
  return Send(frame.dump());
}

std::optional<std::string> WsTestClient::Next(std::chrono::milliseconds wait) {
  return impl_->Next(wait);
}

Json WsTestClient::NextJson(std::chrono::milliseconds wait) {
  // A timeout gives a null Json and a frame that does not parse gives a discarded one; the parse
  // does not throw.
  auto f = Next(wait);
  if (!f) return Json();
  return Json::parse(*f, nullptr, false);
}

bool WsTestClient::WaitEnded(std::chrono::milliseconds wait) { return impl_->WaitEnded(wait); }
bool WsTestClient::GotCloseFrame() { return impl_->GotCloseFrame(); }
std::pair<int, std::string> WsTestClient::CloseReason() { return impl_->CloseReason(); }
int WsTestClient::Pings() { return impl_->Pings(); }

Json Frame(std::string_view type, const Json& data) {
  Json j = Json::object();
  j["type"] = type;
  j["data"] = data;
  return j;
}

}  // namespace norvessa::testing
