#include "modules/httpserver/http_server.h"

#include <openssl/ssl.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <optional>

#include "core/base/log.h"

namespace norvessa::httpserver {

namespace beast = boost::beast;
namespace bhttp = beast::http;

Result<std::unique_ptr<tcp::acceptor>> Bind(asio::io_context& io, const std::string& host,
                                            int port) {
  std::string address = fmt::format("{}:{}", host, port);
  auto fail = [&](const boost::system::error_code& ec) {
    return Fail(MakeError(fmt::format("failed to bind {}: {}", address, ec.message()),
                          ErrorKind::kOther, ec.value()));
  };
  boost::system::error_code ec;
  auto ip = asio::ip::make_address(host, ec);
  if (ec) return fail(ec);
  tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  auto acceptor = std::make_unique<tcp::acceptor>(io);
  if (acceptor->open(endpoint.protocol(), ec); ec) return fail(ec);
  // Like the usual servers: a restarted program can bind while old connections linger.
  if (acceptor->set_option(asio::socket_base::reuse_address(true), ec); ec) return fail(ec);
  if (acceptor->bind(endpoint, ec); ec) return fail(ec);
  if (acceptor->listen(asio::socket_base::max_listen_connections, ec); ec) return fail(ec);
  return acceptor;
}

Result<std::shared_ptr<asio::ssl::context>> MakeTlsContext(const std::string& cert_file,
                                                           const std::string& key_file) {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  boost::system::error_code ec;
  ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use,
                   ec);
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  if (!ec) ctx->use_certificate_chain_file(cert_file, ec);
  if (!ec) ctx->use_private_key_file(key_file, asio::ssl::context::pem, ec);
  if (ec) return Fail(MakeError(ec.message(), ErrorKind::kOther, ec.value()));
  return ctx;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decoded path; the raw one when an escape is broken.
std::string DecodePath(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    if (i + 2 >= raw.size() + 0 || HexValue(raw[i + 1]) < 0 || HexValue(raw[i + 2]) < 0) {
      return std::string(raw);
    }
    out += static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
    i += 2;
  }
  return out;
}

}  // namespace

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, asio::ssl::context& tls, std::shared_ptr<HttpServer> server)
      : stream_(beast::tcp_stream(std::move(socket)), tls),
        executor_(stream_.get_executor()),
        server_(std::move(server)) {}

  ~Session() { server_->Untrack(this); }

  void Run() {
    boost::system::error_code ec;
    auto endpoint = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec);
    if (!ec) remote_ = endpoint.address().to_string();
    auto admission = server_->Track(shared_from_this(), remote_);
    if (admission == HttpServer::Admission::kDropped) {
      server_->counters().refused_connections.fetch_add(1);
      return Close();
    }
    admitted_ = admission == HttpServer::Admission::kAdmitted;
    beast::get_lowest_layer(stream_).expires_after(server_->timeouts().read);
    stream_.async_handshake(asio::ssl::stream_base::server,
                            [self = shared_from_this()](beast::error_code e) {
                              if (e) return self->Close();
                              self->ReadHeader();
                            });
  }

  // On the session's own I/O thread.
  void CloseIfIdle() {
    if (idle_) Close();
  }
  void Close() {
    if (handed_off_) return;  // the stream belongs to the route that took it over
    boost::system::error_code ec;
    auto& socket = beast::get_lowest_layer(stream_).socket();
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
  }
  asio::any_io_executor executor() { return executor_; }

 private:
  void ReadHeader() {
    if (server_->shutting_down()) return Close();
    idle_ = true;
    parser_.emplace();
    parser_->header_limit(server_->limits().header_bytes);
    parser_->body_limit(server_->largest_body_limit());
    beast::get_lowest_layer(stream_).expires_after(first_ ? server_->timeouts().read
                                                          : server_->timeouts().idle);
    first_ = false;
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code e, std::size_t) {
                               self->idle_ = false;
                               self->OnHeader(e);
                             });
  }

  void OnHeader(beast::error_code ec) {
    if (ec == bhttp::error::body_limit) return TooLarge();
    if (ec && IsMalformed(ec)) return Malformed(ec);
    if (ec) return Close();
    if (!admitted_) {
      server_->counters().refused_connections.fetch_add(1);
      return Refuse(503, "Too many connections");
    }
    // The body waits until the request line and headers have been judged: a refused
    // request never gets its body read, so no caller fills memory it may not use.
    const HeaderGate& gate = server_->gate();
    if (parser_->is_done() && !(gate && server_->gate_bodiless())) return Handle();  // no body
    if (!gate) return ReadBody(BodyPolicy{});
    http::HttpRequest head = Request(parser_->get());
    head.body.clear();
    asio::post(server_->workers(), [self = shared_from_this(), head = std::move(head)] {
      BodyPolicy policy;
      try {
        policy = self->server_->gate()(head);
      } catch (...) {
        policy.refusal = http::HttpResponse{};
        policy.refusal->status = 500;
      }
      asio::post(self->executor(), [self, policy = std::move(policy)]() mutable {
        self->ReadBody(std::move(policy));
      });
    });
  }

  void ReadBody(BodyPolicy policy) {
    if (policy.refusal) {
      server_->counters().refused_before_body.fetch_add(1);
      return Write(std::move(*policy.refusal), /*keep_alive=*/false,
                   /*linger=*/!parser_->is_done());
    }
    if (parser_->is_done()) return Handle();  // no body
    auto declared = parser_->content_length();
    if (declared && *declared > policy.limit) return TooLarge();
    parser_->body_limit(policy.limit);  // a chunked body is held to it chunk by chunk
    beast::get_lowest_layer(stream_).expires_after(server_->timeouts().read);
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code e, std::size_t) {
                        if (e == bhttp::error::body_limit) return self->TooLarge();
                        if (e && IsMalformed(e)) return self->Malformed(e);
                        if (e) return self->Close();
                        self->server_->counters().body_bytes_read.fetch_add(
                            self->parser_->get().body().size());
                        self->Handle();
                      });
  }

  // A parse error of the request itself, not a connection that ended or timed out.
  static bool IsMalformed(const beast::error_code& ec) {
    return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
           ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message &&
           ec != bhttp::error::need_more;
  }

  // Answered as a standard server does, then closed; one line names the client, never
  // what it sent.
  void Malformed(const beast::error_code& ec) {
    server_->counters().malformed_requests.fetch_add(1);
    const bool too_long = ec == bhttp::error::header_limit;
    LOG("server: rejected malformed request from {}: {}", remote_,
        too_long ? "header block too large" : "unreadable request line or headers");
    if (too_long) return Refuse(431, "request header fields too large");
    Refuse(400, "malformed request");
  }

  void Refuse(int status, std::string_view error) {
    http::HttpResponse res;
    res.status = status;
    res.SetHeader("Content-Type", "application/json; charset=utf-8");
    res.body = http::FailureBody(error).dump();
    Write(std::move(res), /*keep_alive=*/false, /*linger=*/true);
  }

  void TooLarge() { Refuse(413, "request body too large"); }

  // After refusing a body that is still arriving, reads and drops what the client keeps
  // sending for a short while before closing: closing at once would reset the connection
  // and the client could lose the answer it has not read yet.
  void Linger() {
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(2));
    drain_.resize(64 * 1024);
    stream_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](beast::error_code e, std::size_t n) {
                              self->drained_ += n;
                              if (e || self->drained_ > kLingerLimit) return self->Close();
                              self->Linger();
                            });
  }

  // The request as the router sees it; the body is left where it is.
  http::HttpRequest Request(const bhttp::request<bhttp::string_body>& msg) const {
    http::HttpRequest req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    std::string_view target = msg.target();
    auto q = target.find('?');
    req.path = DecodePath(target.substr(0, q));
    if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
    for (const auto& field : msg) {
      req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    req.remote_address = remote_;
    return req;
  }

  void Handle() {
    auto& msg = parser_->get();
    http::HttpRequest req = Request(msg);
    req.body = std::move(msg.body());
    std::uint64_t held = buffer_.size() + req.body.size();
    auto& largest = server_->counters().largest_request_bytes;
    for (auto seen = largest.load(); held > seen && !largest.compare_exchange_weak(seen, held);) {
    }
    bool keep_alive = msg.keep_alive();
    http::RouteMatch match = server_->router()->Find(req.method, req.path);
    auto serve = [router = server_->router()](http::HttpRequest r, http::RouteMatch m) {
      try {
        return router->Serve(std::move(r), std::move(m));
      } catch (...) {
        http::HttpResponse res;
        res.status = 500;
        return res;
      }
    };
    // The server's own light routes and unmatched paths are answered here; anything that
    // may block (the database above all) runs on the worker pool.
    if (match.route == nullptr || match.route->non_blocking) {
      Write(serve(std::move(req), std::move(match)), keep_alive);
      return;
    }
    asio::post(server_->workers(), [self = shared_from_this(), req = std::move(req),
                                    match = std::move(match), keep_alive, serve]() mutable {
      http::HttpResponse res = serve(std::move(req), std::move(match));
      asio::post(self->executor(), [self, res = std::move(res), keep_alive]() mutable {
        self->Write(std::move(res), keep_alive);
      });
    });
  }

  // A file body, streamed by the serializer in pieces. A file that cannot be opened is a
  // 500, as a handler's crash would be.
  void WriteFile(http::HttpResponse res, bool keep_alive) {
    bhttp::file_body::value_type file;
    beast::error_code ec;
    file.open(res.body_file.c_str(), beast::file_mode::scan, ec);
    if (ec) {
      LOG("http: cannot open the answer's file: {}", ec.message());
      http::HttpResponse failed;
      failed.status = 500;
      return Write(std::move(failed), keep_alive);
    }
    auto out = std::make_shared<bhttp::response<bhttp::file_body>>();
    out->version(11);
    out->result(static_cast<unsigned>(res.status));
    for (auto& [k, v] : res.headers) out->insert(k, v);
    out->body() = std::move(file);
    keep_alive = keep_alive && !server_->shutting_down();
    out->keep_alive(keep_alive);
    out->prepare_payload();
    WriteFilePiece(out, std::make_shared<FileSerializer>(*out), keep_alive);
  }

  // A file (a release package) may take longer than the write limit to reach a slow line:
  // the limit holds for each piece, so only a client that stops reading is cut off.
  using FileResponse = bhttp::response<bhttp::file_body>;
  using FileSerializer = bhttp::response_serializer<bhttp::file_body>;
  void WriteFilePiece(std::shared_ptr<FileResponse> out, std::shared_ptr<FileSerializer> sr,
                      bool keep_alive) {
    beast::get_lowest_layer(stream_).expires_after(server_->timeouts().write);
    bhttp::async_write_some(
        stream_, *sr,
        [self = shared_from_this(), out, sr, keep_alive](beast::error_code e, std::size_t) {
          if (e) return self->Close();
          if (!sr->is_done()) return self->WriteFilePiece(out, sr, keep_alive);
          if (!keep_alive) return self->Close();
          self->ReadHeader();
        });
  }

  void Write(http::HttpResponse res, bool keep_alive, bool linger = false) {
    if (res.takeover.has_value()) return HandOff(std::move(res.takeover));
    if (!res.body_file.empty()) return WriteFile(std::move(res), keep_alive);
    auto out = std::make_shared<bhttp::response<bhttp::string_body>>();
    out->version(11);
    out->result(static_cast<unsigned>(res.status));
    for (auto& [k, v] : res.headers) out->insert(k, v);
    out->body() = std::move(res.body);
    keep_alive = keep_alive && !server_->shutting_down();
    out->keep_alive(keep_alive);
    out->prepare_payload();
    beast::get_lowest_layer(stream_).expires_after(server_->timeouts().write);
    bhttp::async_write(
        stream_, *out,
        [self = shared_from_this(), out, keep_alive, linger](beast::error_code e, std::size_t) {
          if (!e && linger) return self->Linger();
          if (e || !keep_alive) return self->Close();
          self->ReadHeader();
        });
  }

  // The stream leaves this session for good; the session ends (and stops counting for a
  // shutdown) as soon as its last handler returns.
  void HandOff(std::any takeover) {
    auto* take = std::any_cast<Takeover>(&takeover);
    if (take == nullptr || !*take) return Close();
    handed_off_ = true;
    (*take)(std::move(stream_), parser_->release());
  }

  TlsStream stream_;
  asio::any_io_executor executor_;
  std::shared_ptr<HttpServer> server_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::string remote_;
  bool idle_ = true;
  std::vector<char> drain_;
  std::size_t drained_ = 0;
  bool first_ = true;
  bool handed_off_ = false;
  bool admitted_ = true;
};

HttpServer::HttpServer(asio::io_context& io, std::vector<asio::io_context*> connections,
                       asio::io_context& workers, std::shared_ptr<asio::ssl::context> tls,
                       std::shared_ptr<http::Router> router, Timeouts timeouts)
    : io_(io),
      connections_(std::move(connections)),
      workers_(workers),
      tls_(std::move(tls)),
      router_(std::move(router)),
      timeouts_(timeouts) {
  if (connections_.empty()) connections_.push_back(&io_);
}

HttpServer::Admission HttpServer::Track(const std::shared_ptr<Session>& s,
                                        const std::string& address) {
  // Answers of 503 under way at once; beyond them a connection is closed unanswered, so a
  // flood of connections costs no more than this many handshakes.
  constexpr std::size_t kRefusalsAtOnce = 64;
  std::lock_guard lock(mu_);
  std::size_t& from_address = per_address_[address];
  bool admitted = admitted_ < limits_.connections && from_address < limits_.connections_per_address;
  if (admitted) {
    ++from_address;
    ++admitted_;
  } else if (from_address == 0) {
    per_address_.erase(address);
  }
  if (!admitted && sessions_.size() - admitted_ >= kRefusalsAtOnce) return Admission::kDropped;
  sessions_[s.get()] = Tracked{s, address, admitted};
  return admitted ? Admission::kAdmitted : Admission::kRefused;
}

void HttpServer::Untrack(Session* s) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(s);
  if (it != sessions_.end() && it->second.admitted) {
    --admitted_;
    auto a = per_address_.find(it->second.address);
    if (a != per_address_.end() && --a->second == 0) per_address_.erase(a);
  }
  if (it != sessions_.end()) sessions_.erase(it);
  cv_.notify_all();
}

void HttpServer::Accept(tcp::acceptor& acceptor, std::shared_ptr<std::promise<Status>> done) {
  asio::io_context& home = *connections_[next_connection_++ % connections_.size()];
  acceptor.async_accept(
      home.get_executor(), [this, self = shared_from_this(), &acceptor, done](
                                  boost::system::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || shutting_down_) {
          done->set_value(Ok());
          return;
        }
        if (ec) {
          // Running out of descriptors or memory passes; anything else ends serving.
          if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
              ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
              ec.value() == ENFILE) {
            auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(50));
            timer->async_wait([this, self, &acceptor, done, timer](boost::system::error_code) {
              Accept(acceptor, done);
            });
            return;
          }
          done->set_value(Fail(MakeError(ec.message(), ErrorKind::kOther, ec.value())));
          return;
        }
        boost::system::error_code nodelay_ec;
        socket.set_option(tcp::no_delay(true), nodelay_ec);
        std::make_shared<Session>(std::move(socket), *tls_, self)->Run();
        Accept(acceptor, done);
      });
}

Status HttpServer::Serve(std::unique_ptr<tcp::acceptor> owned) {
  std::shared_ptr<tcp::acceptor> acceptor = std::move(owned);
  auto done = std::make_shared<std::promise<Status>>();
  auto result = done->get_future();
  {
    std::lock_guard lock(mu_);
    if (shutting_down_) return Ok();
    acceptors_.push_back(acceptor);
  }
  asio::post(io_, [this, self = shared_from_this(), acceptor, done] { Accept(*acceptor, done); });
  Status st = result.get();
  std::lock_guard lock(mu_);
  std::erase(acceptors_, acceptor);
  return st;
}

Status HttpServer::Shutdown(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mu_);
  shutting_down_ = true;
  std::vector<std::shared_ptr<tcp::acceptor>> acceptors = acceptors_;
  lock.unlock();
  for (const auto& a : acceptors) {
    std::promise<void> closed;
    auto f = closed.get_future();
    asio::post(io_, [a, &closed] {
      boost::system::error_code ec;
      a->close(ec);
      closed.set_value();
    });
    f.wait();
  }
  // The sessions are collected under the lock but told to close outside it: the last
  // reference to a session may be dropped here, and its destructor takes the same lock.
  auto each_session = [&](auto fn) {
    std::vector<std::shared_ptr<Session>> live;
    {
      std::lock_guard guard(mu_);
      for (auto& [raw, tracked] : sessions_) {
        if (auto s = tracked.session.lock()) live.push_back(std::move(s));
      }
    }
    for (auto& s : live) asio::post(s->executor(), [s, fn] { fn(*s); });
  };
  each_session([](Session& s) { s.CloseIfIdle(); });
  lock.lock();
  bool closed = cv_.wait_until(lock, deadline, [&] { return sessions_.empty(); });
  lock.unlock();
  if (closed) return Ok();
  each_session([](Session& s) { s.Close(); });
  return Fail(MakeError("context deadline exceeded"));
}

}  // namespace norvessa::httpserver
