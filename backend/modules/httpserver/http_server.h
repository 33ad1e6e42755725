#pragma once

// The wire side of an HTTPS program: TLS listeners and connections on Boost.Beast, handing
// each request to the router on the worker pool. It knows nothing of the clinic (no database,
// device identity or announcement), so the clinic server and the cloud service both serve
// through it.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/http/http.h"
#include "modules/httpserver/limits.h"

namespace norvessa::httpserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// How much of a refused body is read and dropped before the connection closes.
inline constexpr std::size_t kLingerLimit = 64 * 1024 * 1024;

struct Timeouts {
  std::chrono::seconds read{30};
  std::chrono::seconds write{30};
  std::chrono::seconds idle{120};
};

// A connection after its TLS handshake, and a request as read from it.
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using WireRequest = boost::beast::http::request<boost::beast::http::string_body>;

// What a route that takes its connection over leaves in `HttpResponse::takeover`. It gets
// the stream and the request (body read) and owns both from then on: the connection is no
// longer the HTTP server's, so stopping the listeners leaves it alone.
using Takeover = std::function<void(TlsStream stream, WireRequest request)>;

// "failed to bind <address>: <cause>".
Result<std::unique_ptr<tcp::acceptor>> Bind(asio::io_context& io, const std::string& host,
                                            int port);

Result<std::shared_ptr<asio::ssl::context>> MakeTlsContext(const std::string& cert_file,
                                                           const std::string& key_file);

class Session;

class HttpServer : public std::enable_shared_from_this<HttpServer> {
 public:
  // The listeners run on `io`; accepted connections are spread over `connections` in turn,
  // each of which must be run by a single thread (a connection's handlers then never run
  // at once, without a strand).
  HttpServer(asio::io_context& io, std::vector<asio::io_context*> connections,
             asio::io_context& workers,
             std::shared_ptr<asio::ssl::context> tls, std::shared_ptr<http::Router> router,
             Timeouts timeouts = {});

  // Set before Serve.
  void SetLimits(Limits limits) { limits_ = limits; }
  // `largest_body_limit` bounds what the gate may grant (an announced length beyond it is
  // refused before the gate is asked); `bodiless_too` asks it for requests without a body as
  // well, for a program whose refusals before the body (version, lockout) hold for every
  // request.
  void SetHeaderGate(HeaderGate gate, std::uint64_t largest_body_limit = kBodyLimit,
                     bool bodiless_too = false) {
    gate_ = std::move(gate);
    largest_body_limit_ = largest_body_limit;
    gate_bodiless_ = bodiless_too;
  }
  void SetCounters(std::shared_ptr<Counters> counters) {
    if (counters) counters_ = std::move(counters);
  }

  // Accepts on `acceptor` until Shutdown closes it; returns then with no error, or with the
  // accept error that ended serving.
  Status Serve(std::unique_ptr<tcp::acceptor> acceptor);

  // Closes the listeners and idle connections, lets open requests finish until `limit`,
  // then closes what is left ("context deadline exceeded").
  Status Shutdown(std::chrono::milliseconds limit);

  // Session bookkeeping. Track answers whether the connection is within the limits; one
  // beyond them is answered 503 while few such answers are under way, else closed at once.
  enum class Admission { kAdmitted, kRefused, kDropped };
  Admission Track(const std::shared_ptr<Session>& s, const std::string& address);
  void Untrack(Session* s);
  bool shutting_down() const { return shutting_down_.load(); }
  asio::io_context& workers() { return workers_; }
  const std::shared_ptr<http::Router>& router() const { return router_; }
  const Timeouts& timeouts() const { return timeouts_; }
  const Limits& limits() const { return limits_; }
  const HeaderGate& gate() const { return gate_; }
  bool gate_bodiless() const { return gate_bodiless_; }
  std::uint64_t largest_body_limit() const { return largest_body_limit_; }
  Counters& counters() { return *counters_; }

 private:
  void Accept(tcp::acceptor& acceptor, std::shared_ptr<std::promise<Status>> done);

  asio::io_context& io_;
  std::vector<asio::io_context*> connections_;
  std::size_t next_connection_ = 0;  // on io_'s thread only
  asio::io_context& workers_;
  std::shared_ptr<asio::ssl::context> tls_;
  std::shared_ptr<http::Router> router_;
  Timeouts timeouts_;
  std::atomic<bool> shutting_down_{false};

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<tcp::acceptor>> acceptors_;
  struct Tracked {
    std::weak_ptr<Session> session;
    std::string address;
    bool admitted = false;  // counted in the limits
  };
  std::map<Session*, Tracked> sessions_;
  std::map<std::string, std::size_t> per_address_;  // admitted connections
  std::size_t admitted_ = 0;
  Limits limits_;
  HeaderGate gate_;
  std::uint64_t largest_body_limit_ = kBodyLimit;
  bool gate_bodiless_ = false;
  std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
};

}  // namespace norvessa::httpserver
