#include "modules/wsclient/ws_client.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <future>

#include "core/base/random.h"
#include "modules/crashreport/task_runner.h"

namespace norvessa::wsclient {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

namespace {

// The pinning check, in place of the usual chain and host-name checks: the server's own
// certificate must be, byte for byte, the one accepted at pairing.
struct PinCheck {
  std::string address;
  std::optional<std::string> pin;
  std::string failure;  // why the handshake was refused, when it was
};

std::optional<std::string> CertificateSha256(X509* cert) {
  int len = i2d_X509(cert, nullptr);
  if (len <= 0) return std::nullopt;
  std::string der(static_cast<std::size_t>(len), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (i2d_X509(cert, &out) != len) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(der.data(), der.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    return std::nullopt;
  }
  return HexEncode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

int VerifyPinned(X509_STORE_CTX* store, void* arg) {
  auto* check = static_cast<PinCheck*>(arg);
  auto refuse = [&](std::string why) {
    check->failure = std::move(why);
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  };
  if (!check->pin) return refuse("no certificate is recorded for " + check->address);
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  auto seen = leaf ? CertificateSha256(leaf) : std::nullopt;
  std::string want = *check->pin;
  for (char& ch : want) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (!seen || *seen != want) {
    return refuse("the certificate of " + check->address +
                  " is not the one accepted when this station paired with it");
  }
  return 1;
}

// "host:port", the host possibly in brackets.
bool SplitAddress(const std::string& address, std::string& host, std::string& port) {
  auto colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return true;
}

}  // namespace

// One socket. Dialled on the caller's thread; afterwards every operation on the stream
// runs on its own I/O loop, which the reader task drives.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(WSClientApp* app, std::uint64_t generation, std::chrono::milliseconds read_wait)
      : app_(app),
        generation_(generation),
        read_wait_(read_wait),
        tls_(asio::ssl::context::tls_client),
        ws_(io_, tls_),
        read_timer_(io_) {}

  Status Dial(const std::string& address, std::optional<std::string> pin) {
    std::string host, port;
    if (!SplitAddress(address, host, port)) return Failf("invalid server address: {}", address);
    // Kept with the connection: the check must outlive every handshake of this socket.
    check_ = PinCheck{address, std::move(pin), {}};
    PinCheck& check = check_;
    SSL_CTX_set_min_proto_version(tls_.native_handle(), TLS1_2_VERSION);
    SSL_set_options(ws_.next_layer().native_handle(), SSL_OP_NO_RENEGOTIATION);
    // On the stream itself: it took the context's settings when it was made.
    ws_.next_layer().set_verify_mode(asio::ssl::verify_peer);
    SSL_CTX_set_cert_verify_callback(tls_.native_handle(), VerifyPinned, &check);
    boost::system::error_code ec;
    tcp::resolver resolver(io_);
    auto endpoints = resolver.resolve(host, port, ec);
    if (!ec) beast::get_lowest_layer(ws_).connect(endpoints, ec);
    if (!ec) ws_.next_layer().handshake(asio::ssl::stream_base::client, ec);
    if (ec && !check.failure.empty()) return Failf("tls: {}", check.failure);
    if (!ec) ws_.handshake(address, "/api/v1/ws", ec);
    if (ec) return Fail(MakeError(ec.message(), ErrorKind::kOther, ec.value()));
    return Ok();
  }

  // Before the socket is published: from then on only its loop touches the stream.
  void Arm() {
    running_ = true;
    read_deadline_ = SteadyClock::now() + read_wait_;
    // Held by the stream, so not holding the connection; it runs inside a read only.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      // The WebSocket layer answers the ping itself with the same payload.
      if (kind == websocket::frame_type::ping) read_deadline_ = SteadyClock::now() + read_wait_;
    });
    // Queued ahead of any close handed over once the socket is published.
    asio::post(io_, [self = shared_from_this()] {
      self->WatchReadDeadline();
      self->ReadNext();
    });
  }

  // readLoop, the reader task's body.
  void Run() {
    io_.run();
    {
      std::lock_guard lock(mu_);
      running_ = false;
    }
    // Writes handed over while the loop was ending complete (with an error) here.
    io_.restart();
    io_.run();
  }

  // From any thread.
  void Close() {
    std::lock_guard lock(mu_);
    if (running_) asio::post(io_, [self = shared_from_this()] { self->CloseSocket(); });
  }
  // Only for a socket nobody else has seen: closes it and lets the queued start run out,
  // so nothing queued keeps the connection alive.
  void CloseUnpublished() {
    CloseSocket();
    io_.run();
  }

  // Never from inside an event: the reader task that emits it runs the write.
  Status Write(const std::string& text) {
    std::promise<boost::system::error_code> done;
    auto result = done.get_future();
    {
      std::lock_guard lock(mu_);
      if (!running_) return Failf("websocket: the connection has ended");
      asio::post(io_, [this, &text, &done] {
        if (closed_) return done.set_value(asio::error::not_connected);
        ws_.text(true);
        ws_.async_write(asio::buffer(text),
                        [&done](beast::error_code ec, std::size_t) { done.set_value(ec); });
      });
    }
    auto ec = result.get();
    if (ec) return Fail(MakeError(ec.message(), ErrorKind::kOther, ec.value()));
    return Ok();
  }

 private:
  void ReadNext() {
    if (closed_) return;
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      auto [generation, ctx] = self->app_->Current();
      if (generation != self->generation_) return self->CloseSocket();  // retired: no event
      if (ec) {
        if (ctx) ctx->Emit("ws:close", {});
        return self->CloseSocket();
      }
      std::string payload = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (ctx) ctx->Emit("ws:message", {std::move(payload)});
      self->ReadNext();
    });
  }

  void WatchReadDeadline() {
    if (closed_) return;
    read_timer_.expires_at(read_deadline_);
    read_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->closed_) return;
      if (SteadyClock::now() >= self->read_deadline_) return self->CloseSocket();
      self->WatchReadDeadline();
    });
  }

  void CloseSocket() {
    if (closed_) return;
    closed_ = true;
    read_timer_.cancel();
    beast::get_lowest_layer(ws_).close();
  }

  WSClientApp* app_;
  PinCheck check_;
  const std::uint64_t generation_;
  const std::chrono::milliseconds read_wait_;
  asio::io_context io_;
  asio::ssl::context tls_;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
  asio::steady_timer read_timer_;
  beast::flat_buffer buffer_;
  SteadyClock::time_point read_deadline_;
  bool closed_ = false;  // on the loop
  std::mutex mu_;
  bool running_ = false;  // the loop takes work
};

std::unique_ptr<WSClientApp> WSClientApp::NewWSClientApp(Options options) {
  return std::unique_ptr<WSClientApp>(new WSClientApp(std::move(options)));
}

WSClientApp::~WSClientApp() {
  std::vector<Reader> readers;
  {
    std::lock_guard lock(mu_);
    ++generation_;
    if (conn_) conn_->Close();
    conn_.reset();
    readers = std::move(readers_);
  }
  readers.clear();  // joins; every socket of an older generation closes itself
}

void WSClientApp::Startup(std::shared_ptr<EventContext> ctx) {
  std::lock_guard lock(mu_);
  ctx_ = std::move(ctx);
}

std::pair<std::uint64_t, std::shared_ptr<EventContext>> WSClientApp::Current() {
  std::lock_guard lock(mu_);
  return {generation_, ctx_};
}

Status WSClientApp::WSConnect(const std::string& address) {
  std::string url = "wss://" + address + "/api/v1/ws";
  if (!options_.origin_allowed || !options_.origin_allowed(url)) {
    return Failf("destination is not an allowed origin: {}", address);
  }
  std::uint64_t generation;
  {
    std::lock_guard lock(mu_);
    if (conn_) conn_->Close();
    conn_.reset();
    generation = ++generation_;
  }
  std::optional<std::string> pin;
  if (options_.pinned_cert_sha256) pin = options_.pinned_cert_sha256(address);
  auto c = std::make_shared<Connection>(this, generation, options_.read_wait);
  NV_RETURN_IF_ERROR(c->Dial(address, std::move(pin)));
  c->Arm();
  {
    std::lock_guard lock(mu_);
    if (generation_ == generation) {
      conn_ = c;
      StartReader(c);
      return Ok();
    }
  }
  c->CloseUnpublished();
  return Failf("{}", kSuperseded);
}

// Under mu_.
void WSClientApp::StartReader(const std::shared_ptr<Connection>& c) {
  std::erase_if(readers_, [](Reader& r) { return r.done->load(); });  // ended: joins at once
  auto done = std::make_shared<std::atomic<bool>>(false);
  readers_.push_back(
      Reader{done, crashreport::RunGuarded("LAN client connection", [c, done](std::stop_token) {
               struct Mark {
                 std::atomic<bool>& done;
                 ~Mark() { done.store(true); }
               } mark{*done};
               c->Run();
             })});
}

Status WSClientApp::WSSend(const std::string& text) {
  std::shared_ptr<Connection> c;
  {
    std::lock_guard lock(mu_);
    c = conn_;
  }
  if (!c) return Failf("{}", kNoConnection);
  return c->Write(text);
}

void WSClientApp::WSDisconnect() {
  std::lock_guard lock(mu_);
  ++generation_;
  if (conn_) conn_->Close();
  conn_.reset();
}

}  // namespace norvessa::wsclient
