/*
 * Serves the interface files over HTTP and carries bridge frames over WebSocket, with one thread
 * running all socket work. An accepted socket begins in an HttpSession; an upgrade request that
 * passes its checks moves the socket into a WsSession, which enters itself in the shared Hub.
 * Frames read there go to the dispatcher, and replies find their way back through the Hub by
 * session number; events are broadcast through the same Hub. Other threads touch sessions only by
 * posting to the I/O context, so Start fills the Hub before the thread runs, and Stop closes it
 * before the context goes.
 */
#include "bridge/browser_transport.h"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "core/base/log.h"
#include "core/base/random.h"

namespace norvessa::bridge {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

using Response = http::response<http::span_body<const char>>;

// Bound methods carry whole files as base64 (PDFs, CSV exports, screenshots).
constexpr std::size_t kMaxMessageBytes = 64 * 1024 * 1024;
// These two limits hold for plain HTTP requests, the upgrade request included; the larger message
// limit takes over once the socket is a WebSocket.
constexpr std::size_t kMaxRequestHeaderBytes = 16 * 1024;
constexpr std::size_t kMaxRequestBodyBytes = 64 * 1024;
constexpr auto kHttpTimeout = std::chrono::seconds(30);

// Responses refer to their body without copying it, so these texts need static storage to last
// until the asynchronous write ends.
constexpr std::string_view kNotFoundBody = "not found\n";
constexpr std::string_view kMethodNotAllowedBody = "method not allowed\n";
constexpr std::string_view kForbiddenBody = "forbidden\n";
constexpr std::string_view kUpgradeRequiredBody = "the bridge needs a WebSocket upgrade\n";

std::string_view PathOf(std::string_view target) {
  auto end = target.find_first_of("?#");
  return end == std::string_view::npos ? target : target.substr(0, end);
}

// The result is a view into `target`, not percent-decoded, and the first matching key wins.
// "/bridge?secret=ab&x=1#t" gives "ab" for "secret"; a key without "=" gives an empty value, an
// absent key gives nullopt.
std::optional<std::string_view> QueryParam(std::string_view target, std::string_view key) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == key) {
      return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// The size test must come first, because the comparison reads secret.size() bytes from both sides.
bool SecretMatches(std::string_view given, std::string_view secret) {
  // Only the length may leak through timing; the bytes are compared in constant time.
  return given.size() == secret.size() &&
         CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

// `body` must stay valid until the response has been written, since only a span of it is stored.
Response MakeResponse(const http::request<http::string_body>& req, http::status status,
                      std::string_view content_type, std::string_view body) {
  Response res{status, req.version()};
  res.set(http::field::server, "norvessa");
  res.set(http::field::content_type, content_type);
  res.keep_alive(req.keep_alive());
  res.body() = boost::span<const char>(body.data(), body.size());
  // Content-Length is computed while the body is still set, so a HEAD answer reports the length
  // GET would send, and then goes out with an empty body.
  res.prepare_payload();
  if (req.method() == http::verb::head) res.body() = boost::span<const char>();
  return res;
}

class WsSession;

// What the I/O thread, the worker pool and the event emitter share. `open` goes false
// under the lock before the I/O context is torn down, so no other thread posts into it
// afterwards.
struct Hub {
  // Start sets these and `io` before the I/O thread exists, and they are only read afterwards, so
  // they need no lock.
  Dispatcher* dispatcher = nullptr;
  FileLookup files;
  std::string secret;
  std::string origin;

  // Guards `open`, `next_id` and `sessions`.
  std::mutex mu;
  bool open = true;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::weak_ptr<WsSession>> sessions;

  net::any_io_executor io;  // the I/O context's, valid while `open`

  void Deliver(std::uint64_t id, std::string frame);
  void Broadcast(std::string frame);
  void PostLocked(std::weak_ptr<WsSession> session, std::string frame);
  // Taking the lock waits for a Deliver or Broadcast already posting; later ones see `open` false
  // and drop their frame.
  void Close() {
    std::lock_guard lock(mu);
    open = false;
  }
};

// A session lives as long as a pending handler holds it. When the read has failed and no write is
// left, the last reference goes and the destructor removes the map entry.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, std::shared_ptr<Hub> hub)
      : ws_(std::move(socket)), hub_(std::move(hub)) {}

  // After a failed handshake `id_` is still 0, and since numbers start at 1 the erase then removes
  // nothing. The lock is not recursive, so the last reference must never be dropped while `mu` is
  // held.
  ~WsSession() {
    std::lock_guard lock(hub_->mu);
    hub_->sessions.erase(id_);
  }

  void Run(http::request<http::string_body> req) {
    req_ = std::move(req);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxMessageBytes);
    ws_.async_accept(req_, beast::bind_front_handler(&WsSession::OnAccept, shared_from_this()));
  }

  // On the I/O thread (the hub posts here).
  void Send(std::string frame) {
    // The post runs on the connection's strand, the one place that touches the queue. A WebSocket
    // stream allows one write at a time, and the frame being written stays at the front, so a size
    // of 1 means that no write was running. With A and then B sent, A starts at once and B waits
    // until OnWrite has removed A.
    net::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
      self->queue_.push_back(std::move(frame));
      if (self->queue_.size() == 1) self->Write();
    });
  }

 private:
  void OnAccept(beast::error_code ec) {
    req_ = {};
    if (ec) return;
    {
      // Registration waits for the finished handshake, so no broadcast reaches a stream that is
      // not yet open.
      std::lock_guard lock(hub_->mu);
      id_ = hub_->next_id++;
      hub_->sessions.emplace(id_, weak_from_this());
    }
    Read();
  }

  void Read() {
    ws_.async_read(buffer_, beast::bind_front_handler(&WsSession::OnRead, shared_from_this()));
  }

  void OnRead(beast::error_code ec, std::size_t) {
    if (ec) return;  // closed or failed: the session ends with its last handler
    std::string frame = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    // The callback keeps the number and a weak Hub instead of the session, so a late reply neither
    // prolongs a closed connection nor needs the transport to exist.
    std::weak_ptr<Hub> weak_hub = hub_;
    std::uint64_t id = id_;
    hub_->dispatcher->Submit(std::move(frame), [weak_hub, id](std::string reply) {
      if (auto hub = weak_hub.lock()) hub->Deliver(id, std::move(reply));
    });
    // Reading goes on without waiting for the reply, so a page can have several calls under way.
    Read();
  }

  // The write refers to the front string itself, which must stay unchanged until OnWrite.
  // Appending to a deque leaves references to its elements valid, so Send may add frames
  // meanwhile.
  void Write() {
    ws_.text(true);
    ws_.async_write(net::buffer(queue_.front()),
                    beast::bind_front_handler(&WsSession::OnWrite, shared_from_this()));
  }

  void OnWrite(beast::error_code ec, std::size_t) {
    if (ec) {
      queue_.clear();
      return;
    }
    queue_.pop_front();
    if (!queue_.empty()) Write();
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<Hub> hub_;
  http::request<http::string_body> req_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  std::uint64_t id_ = 0;
};

// Only weak references to a session leave the I/O thread: a strong one taken on a worker
// could be the last, and its destructor would then run there, taking this lock again or
// outliving the I/O context that owns the socket.
void Hub::PostLocked(std::weak_ptr<WsSession> session, std::string frame) {
  // Callers hold `mu` and have seen `open` true, which keeps `io` valid for this post. The weak
  // reference is locked only inside the handler, on the I/O thread.
  net::post(io, [session = std::move(session), frame = std::move(frame)]() mutable {
    if (auto live = session.lock()) live->Send(std::move(frame));
  });
}

void Hub::Deliver(std::uint64_t id, std::string frame) {
  std::lock_guard lock(mu);
  if (!open) return;
  auto it = sessions.find(id);
  if (it == sessions.end()) return;  // the page went away before its reply
  PostLocked(it->second, std::move(frame));
}

// Each session gets its own copy of the frame, because every posted handler owns its text. With no
// session registered the event is dropped.
void Hub::Broadcast(std::string frame) {
  std::lock_guard lock(mu);
  if (!open) return;
  for (auto& [id, weak] : sessions) PostLocked(weak, frame);
}

// Handles one request at a time: Read, OnRead, Send, OnWrite, then Read again on a kept
// connection. The pending handler holds the session, which ends when a step starts nothing
// further.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<Hub> hub)
      : stream_(std::move(socket)), hub_(std::move(hub)) {}

  void Run() {
    net::dispatch(stream_.get_executor(),
                  beast::bind_front_handler(&HttpSession::Read, shared_from_this()));
  }

 private:
  void Read() {
    // A parser serves a single message, so each request gets a new one with its limits set again.
    // The deadline counts from here and covers both the wait for the request and the writing of
    // its answer, so an idle kept connection also ends after 30 seconds.
    parser_.emplace();
    parser_->header_limit(kMaxRequestHeaderBytes);
    parser_->body_limit(kMaxRequestBodyBytes);
    stream_.expires_after(kHttpTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::OnRead, shared_from_this()));
  }

  void OnRead(beast::error_code ec, std::size_t) {
    if (ec) {
      // The client closed its side between requests; this closes the sending side in return.
      if (ec == http::error::end_of_stream) {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      }
      return;
    }
    auto req = parser_->release();
    if (websocket::is_upgrade(req)) {
      if (!Allowed(req)) {
        return Send(MakeResponse(req, http::status::forbidden, "text/plain; charset=utf-8",
                                 kForbiddenBody));
      }
      // The HTTP deadline ends here, because the WebSocket stream applies its own timeouts, set in
      // WsSession::Run.
      stream_.expires_never();
      std::make_shared<WsSession>(stream_.release_socket(), hub_)->Run(std::move(req));
      return;
    }
    Send(Serve(req));
  }

  // Path, secret and origin must all match. The origin is compared as exact text, so a request
  // without that header is refused, and so is a page opened under the name localhost instead of
  // the numeric address.
  bool Allowed(const http::request<http::string_body>& req) const {
    std::string_view target = req.target();
    if (PathOf(target) != kBridgePath) return false;
    auto secret = QueryParam(target, "secret");
    if (!secret || !SecretMatches(*secret, hub_->secret)) {
      LOG("bridge: refused a connection without the launch secret");
      return false;
    }
    if (req[http::field::origin] != hub_->origin) {
      LOG("bridge: refused a connection from another origin");
      return false;
    }
    return true;
  }

  Response Serve(const http::request<http::string_body>& req) const {
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      auto res = MakeResponse(req, http::status::method_not_allowed, "text/plain; charset=utf-8",
                              kMethodNotAllowedBody);
      res.set(http::field::allow, "GET, HEAD");
      return res;
    }
    std::string_view path = PathOf(req.target());
    // Upgrade requests were handled in OnRead, so a request for this path here is an ordinary one.
    if (path == kBridgePath) {
      return MakeResponse(req, http::status::upgrade_required, "text/plain; charset=utf-8",
                          kUpgradeRequiredBody);
    }
    // "/" becomes empty and goes straight to the start page below.
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    // A single-page build: every path that is not one of its files is a route of the
    // page, answered with the start page.
    if (!path.empty() && hub_->files) {
      // The type comes from the path the lookup returned, not the one asked for: a route answered
      // with "index.html" must be sent as HTML.
      if (auto file = hub_->files(path)) {
        return MakeResponse(req, http::status::ok, ContentTypeFor(file->path), file->bytes);
      }
    }
    if (hub_->files) {
      if (auto index = hub_->files("index.html")) {
        return MakeResponse(req, http::status::ok, ContentTypeFor(index->path), index->bytes);
      }
    }
    return MakeResponse(req, http::status::not_found, "text/plain; charset=utf-8", kNotFoundBody);
  }

  // The asynchronous write refers to the response, so `res_` keeps it alive until OnWrite releases
  // it.
  void Send(Response res) {
    res_ = std::make_shared<Response>(std::move(res));
    http::async_write(stream_, *res_,
                      beast::bind_front_handler(&HttpSession::OnWrite, shared_from_this()));
  }

  void OnWrite(beast::error_code ec, std::size_t) {
    if (ec) return;
    // True when the connection cannot be kept, as when the client asked to close it; it must be
    // read before `res_` is released.
    bool close = res_->need_eof();
    res_.reset();
    if (close) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    Read();
  }

  beast::tcp_stream stream_;
  std::shared_ptr<Hub> hub_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Response> res_;
};

}  // namespace

// Looks at the last dot of the last path part, ignoring case: "assets/app.min.JS" is JavaScript,
// while "v1.2/readme" has no extension and gets the general binary type.
std::string_view ContentTypeFor(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".pdf", "application/pdf"},
  };
  auto slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(base.substr(dot));
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [e, type] : kTypes) {
      if (ext == e) return type;
    }
  }
  return "application/octet-stream";
}

// `ioc` is declared first so that it is destroyed last, after the acceptor that uses it. Sessions
// freed with its leftover handlers hold their own reference to the Hub, whose lock their
// destructors take.
struct BrowserTransport::Impl {
  net::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::shared_ptr<Hub> hub = std::make_shared<Hub>();
  std::thread thread;
  std::uint16_t port = 0;

  // Each connection gets its own strand. Capturing `this` works because the Impl stays at one heap
  // address and owns the context that holds the handler. An aborted accept or a closed acceptor
  // ends the loop; other errors are logged and accepting continues.
  void Accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        LOG("bridge: accepting a connection failed: {}", ec.message());
      } else {
        std::make_shared<HttpSession>(std::move(socket), hub)->Run();
      }
      Accept();
    });
  }
};

// The secret is drawn once per object, so it stays the same through a Stop and a new Start.
BrowserTransport::BrowserTransport(Dispatcher& dispatcher, EventEmitter& events,
                                   BrowserOptions options)
    : dispatcher_(dispatcher),
      events_(events),
      options_(std::move(options)),
      secret_(RandomHex(32)) {}

BrowserTransport::~BrowserTransport() { Stop(); }

Status BrowserTransport::Start() {
  if (impl_) return Failf("bridge: the browser transport is already started");
  // Remembered across calls, so starting again after a Stop or a failed listen does not register
  // the methods twice.
  if (!window_registered_) {
    NV_RETURN_IF_ERROR(RegisterWindowMethods(dispatcher_, window_));
    window_registered_ = true;
  }
  // Stored in `impl_` only once listening works; a failure before that leaves the transport
  // stopped and Start can be called again.
  auto impl = std::make_unique<Impl>();
  beast::error_code ec;
  tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), options_.port);
  impl->acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if those before it succeeded, so `ec` keeps the first failure.
  if (!ec) impl->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    return Fail(
        MakeError(fmt::format("failed to listen on 127.0.0.1:{}: {}", options_.port, ec.message()),
                  ErrorKind::kOther, ec.value()));
  }
  // Read back from the socket, because a requested port of 0 is replaced by the one the system
  // chose; the origin needs the real number.
  impl->port = impl->acceptor.local_endpoint().port();
  impl->hub->dispatcher = &dispatcher_;
  impl->hub->io = impl->ioc.get_executor();
  impl->hub->files = options_.files;
  impl->hub->secret = secret_;
  impl->hub->origin = fmt::format("http://127.0.0.1:{}", impl->port);
  // The accept must be pending before the thread starts, since run() returns at once when the
  // context has no work.
  impl->Accept();
  impl->thread = std::thread([ioc = &impl->ioc] { ioc->run(); });
  impl_ = std::move(impl);

  std::weak_ptr<Hub> weak_hub = impl_->hub;
  // The weak reference lets a sink call that arrives after the Hub is gone do nothing.
  events_.SetSink([weak_hub](std::string frame) {
    if (auto hub = weak_hub.lock()) hub->Broadcast(std::move(frame));
  });
  LOG("bridge: browser interface listening on 127.0.0.1:{}", impl_->port);
  // The URL carries the secret, so it goes to the person starting the program, not to
  // the log.
  std::string url = Url();
  if (options_.announce) {
    options_.announce(url);
  } else {
    std::fprintf(stdout, "Open %s\n", url.c_str());
    // Flushed so that the address appears at once even when the output is piped.
    std::fflush(stdout);
  }
  return Ok();
}

// A second call does nothing. It must not be called on the I/O thread, which would then join
// itself.
void BrowserTransport::Stop() {
  if (!impl_) return;
  events_.SetSink(nullptr);
  impl_->hub->Close();
  // stop() leaves queued handlers unrun, and the join ensures that none is still running when the
  // context is destroyed.
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  // Destroying the context destroys the sessions still waiting in it.
  impl_.reset();
}

// 0 while stopped, so Url and Origin are usable only between Start and Stop.
std::uint16_t BrowserTransport::port() const { return impl_ ? impl_->port : 0; }

std::string BrowserTransport::Origin() const { return fmt::format("http://127.0.0.1:{}", port()); }

std::string BrowserTransport::Url() const {
  return fmt::format("http://127.0.0.1:{}/?secret={}", port(), secret_);
}

}  // namespace norvessa::bridge
