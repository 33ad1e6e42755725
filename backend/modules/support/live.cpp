/*
 * Keeps a live WebSocket channel to the support service and supplies the waiting used between
 * attempts. Client::Connect signs the request and builds the connection, whose Open resolves,
 * connects, does TLS and upgrades; Read then delivers messages until a failure, a stop or silence
 * ends it. Both run the same I/O loop on the calling thread, one after the other, and their
 * handlers share the connection's fields without locks. A stop may come from another thread, so it
 * is only posted to that loop. The wait clocks are separate: one really sleeps, the other moves
 * only when told.
 */
#include "modules/support/live.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/bind_executor.hpp>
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

#include "modules/httpclient/url.h"
#include "modules/sync/client.h"

namespace norvessa::support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using SteadyTime = std::chrono::steady_clock;

namespace {

// Differs from the offline and rejected codes of client.cpp, so the three kinds cannot be mistaken
// for one another.
constexpr int kTooLargeCode = -10'003;

// The TCP layer of the channel, counting its writes: the station writes only pongs (and
// its close), so a write started after a ping that has not completed by the pong limit is
// a pong the service never got.
class CountedTcp : public beast::tcp_stream {
 public:
  using beast::tcp_stream::tcp_stream;

  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    // Counted before the write is handed on, so writes_started() includes one still in flight.
    ++writes_started_;
    // The wrapping lambda would lose the handler's executor, and the completion could then run
    // elsewhere than the WebSocket stream expects; binding it again keeps the association.
    auto executor = asio::get_associated_executor(handler, get_executor());
    return beast::tcp_stream::async_write_some(
        buffers, asio::bind_executor(executor, [this, h = std::decay_t<Handler>(
                                                          std::forward<Handler>(handler))](
                                                   beast::error_code ec, std::size_t n) mutable {
          // Counts completions, failed ones included, and does so before the handler runs, so the
          // handler already sees the new number.
          ++writes_done_;
          std::move(h)(ec, n);
        }));
  }

  std::uint64_t writes_started() const { return writes_started_; }
  std::uint64_t writes_done() const { return writes_done_; }

 private:
  std::uint64_t writes_started_ = 0;
  std::uint64_t writes_done_ = 0;
};

// The WebSocket's closing ends at the socket beneath, as for the plain TCP stream.
[[maybe_unused]] void teardown(beast::role_type role, CountedTcp& stream, beast::error_code& ec) {
  using beast::websocket::teardown;
  // The argument is now a plain socket, so Beast's own overload is chosen and this function does
  // not call itself.
  teardown(role, stream.socket(), ec);
}
template <class Handler>
void async_teardown(beast::role_type role, CountedTcp& stream, Handler&& handler) {
  using beast::websocket::async_teardown;
  async_teardown(role, stream.socket(), std::forward<Handler>(handler));
}

// Compares the category, not the single code, so any failure of the WebSocket protocol counts.
// Socket, TLS and time limit errors belong to other categories.
bool IsWebSocketError(const beast::error_code& ec) {
  return ec.category() == websocket::make_error_code(websocket::error::upgrade_declined).category();
}

Error LiveError(const beast::error_code& ec) {
  return MakeError(ec.message(), ErrorKind::kOther, ec.value());
}

// One channel, with an I/O loop of its own that only the calling thread runs: the opening
// and the reading each run it until they are done.
class BeastLiveConnection final : public LiveConnection {
 public:
  // Trusts the system's store and, beside it, `ca_pem` when given: as the cloud client does.
  BeastLiveConnection(const LiveOptions& options, const std::optional<std::string>& ca_pem)
      : options_(options), ws_(io_, tls_), timer_(io_), pong_timer_(io_) {
    // Set on the stream's own handle: that was created from the context in the initialiser list
    // and copied its version limits then, so a change to the context would come too late.
    SSL_set_min_proto_version(ws_.next_layer().native_handle(), TLS1_2_VERSION);
    // The certificate store belongs to the context and is consulted during the handshake, so
    // adding to it after the stream was built still works. Errors are kept instead of thrown, and
    // the CA is skipped after a failure so that the first cause remains for Connect to report.
    tls_.set_default_verify_paths(trust_error_);
    if (ca_pem && !trust_error_) tls_.add_certificate_authority(asio::buffer(*ca_pem), trust_error_);
  }
  const beast::error_code& trust_error() const { return trust_error_; }

  // Connects, shakes hands over TLS (the service's name or address checked) and upgrades
  // with `headers`, all within the opening limit.
  Status Open(std::stop_token stop, const httpclient::Url& url, const std::string& target,
              const sync::HeaderList& headers) {
    std::string host = url.Host();
    auto& tcp_layer = beast::get_lowest_layer(ws_);
    // Set once and not renewed between steps, so connecting, the TLS handshake and the upgrade
    // share one limit.
    tcp_layer.expires_after(options_.open_limit);
    SSL_set_options(ws_.next_layer().native_handle(), SSL_OP_NO_RENEGOTIATION);
    ws_.next_layer().set_verify_mode(asio::ssl::verify_peer);
    // Checking the chain alone would accept a valid certificate issued for another host; this adds
    // the name check.
    ws_.next_layer().set_verify_callback(asio::ssl::host_name_verification(host));
    beast::error_code result;
    bool answered = false;  // the service answered the upgrade over HTTP
    // Tells the server which name is wanted, so that one serving several names can pick the
    // matching certificate.
    if (!SSL_set_tlsext_host_name(ws_.next_layer().native_handle(), host.c_str())) {
      return Fail(OfflineError());
    }
    // The callback runs on whichever thread requests the stop, so it leaves the socket alone and
    // posts the work to the loop. If the stop was requested earlier, Abort is queued before the
    // first step begins.
    std::stop_callback cancel(stop, [this] { asio::post(io_, [this] { Abort(); }); });
    tcp::resolver resolver(io_);
    resolver.async_resolve(host, std::to_string(url.Port()), [&](beast::error_code ec,
                                                                  tcp::resolver::results_type r) {
      // Checking the error alone is not enough: Abort may close the socket between two steps, and
      // async_connect would open it again. The handlers may capture locals by reference because
      // io_.run() below finishes before this function returns.
      if (ec || aborted_) return void(result = ec ? ec : asio::error::operation_aborted);
      tcp_layer.async_connect(r, [&](beast::error_code ec, const tcp::endpoint&) {
        if (ec || aborted_) return void(result = ec ? ec : asio::error::operation_aborted);
        ws_.next_layer().async_handshake(asio::ssl::stream_base::client, [&](beast::error_code ec) {
          if (ec || aborted_) return void(result = ec ? ec : asio::error::operation_aborted);
          // The stream keeps the decorator, so it holds its own copy of the headers.
          ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
            for (const auto& [name, value] : headers) req.set(name, value);
          }));
          ws_.async_handshake(response_, url.Address(), target, [&](beast::error_code ec) {
            result = ec;
            // Set only in this last step: a failure before it means the service never got to
            // answer the upgrade.
            answered = ec && IsWebSocketError(ec);
          });
        });
      });
    });
    io_.run();
    // A loop that has run out of work stays stopped until it is restarted; without this the run in
    // Read would return at once.
    io_.restart();
    if (!result && !aborted_) {
      // The opening limit would otherwise stay armed and cut off a later read.
      tcp_layer.expires_never();
      return Ok();
    }
    // Only an answer that did not upgrade is a rejection. A failed lookup, a bad certificate, the
    // time limit and a stop all end as offline.
    if (answered && !aborted_) return Fail(RejectedError(std::string(kLiveRefusedText)));
    return Fail(OfflineError());
  }

  Status Read(std::stop_token stop,
              const std::function<void(std::string_view)>& on_message) override {
    ws_.read_message_max(0);  // the limit is kept by ReadNext
    read_deadline_ = SteadyTime::now() + options_.read_wait;
    // Held by the stream; it runs only inside a read, on this thread. The stream itself
    // answers each ping with a pong carrying its payload.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind != websocket::frame_type::ping) return;
      // A ping alone extends the deadline; messages do not.
      read_deadline_ = SteadyTime::now() + options_.read_wait;
      // The counters run on from the opening, so the pong is known by its number. If 4 writes had
      // started when the ping came, the pong is the 5th, and fewer than 5 completed at the limit
      // means it did not get out.
      pong_target_ = beast::get_lowest_layer(ws_).writes_started() + 1;
      pong_timer_.expires_after(options_.pong_limit);
      pong_timer_.async_wait([this, target = pong_target_](beast::error_code ec) {
        // Setting the timer again cancels the earlier wait, but a handler already queued still
        // arrives without an error. Its older target shows that a newer ping has replaced it.
        if (ec || target != pong_target_) return;
        if (beast::get_lowest_layer(ws_).writes_done() < target) {
          Finish(Fail(MakeError("the pong was not written in time")));
        }
      });
    });
    std::stop_callback cancel(stop, [this] {
      asio::post(io_, [this] { Finish(Fail(MakeError("the live channel was stopped"))); });
    });
    // Points at the caller's function, which is sure to live only as long as this call; hence the
    // reset after the loop.
    on_message_ = &on_message;
    outcome_.reset();
    WatchReadDeadline();
    ReadNext();
    // Returns when neither a read nor a timer is pending, which Finish brings about by cancelling
    // the timers and closing the socket.
    io_.run();
    io_.restart();
    on_message_ = nullptr;
    return outcome_.value_or(Fail(MakeError("the live channel ended")));
  }

  void Close() override {
    // Finish, Abort and the owner can each get here, so a repeated call does nothing.
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    // Completes the pending operations with an error. No WebSocket close frame is sent.
    beast::get_lowest_layer(ws_).close();
  }

 private:
  // At most one byte beyond the limit is read, so an oversized message is known without
  // holding it (and the stream's own closing of it cannot hide the reason).
  void ReadNext() {
    // With a limit of 100 and 60 bytes held, up to 41 more are read: 101 in total proves the
    // message too large. The buffer is within the limit whenever this runs, so the result is at
    // least 1; Beast would take zero as leave to choose a size itself.
    std::size_t limit = options_.max_message_bytes + 1 - buffer_.size();
    ws_.async_read_some(buffer_, limit, [this](beast::error_code ec, std::size_t) {
      // A read can complete after the outcome was set; its bytes must not reach the caller any
      // more.
      if (outcome_) return;
      if (ec) return Finish(Fail(LiveError(ec)));
      if (buffer_.size() > options_.max_message_bytes) {
        return Finish(Fail(MakeError(std::string(kLiveTooLargeText), ErrorKind::kOther,
                                     kTooLargeCode)));
      }
      // Part of a message stays in the buffer and the next read appends to it.
      if (!ws_.is_message_done()) return ReadNext();
      // Copied out so that the buffer is empty before the callback runs. The view given to the
      // callback is valid only during that call.
      std::string message = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      (*on_message_)(message);
      ReadNext();
    });
  }

  void WatchReadDeadline() {
    // A ping moves read_deadline_ but not this timer. With a wait of 60 s and a ping at 40 s, the
    // timer still fires at 60 s, finds the deadline at 100 s and is set again for that.
    timer_.expires_at(read_deadline_);
    timer_.async_wait([this](beast::error_code ec) {
      if (ec || outcome_) return;
      if (SteadyTime::now() >= read_deadline_) {
        return Finish(Fail(MakeError("no ping from the service within the read deadline")));
      }
      WatchReadDeadline();
    });
  }

  // The first failure ends the reading: the socket closes, which completes what is pending.
  void Finish(Status outcome) {
    if (outcome_) return;
    // Stored before anything is cancelled, so the handlers that then complete find it and leave.
    outcome_ = std::move(outcome);
    timer_.cancel();
    pong_timer_.cancel();
    Close();
  }

  // Used while opening, where there is no outcome to set: the flag stops the next step and the
  // closing ends the current one.
  void Abort() {
    aborted_ = true;
    Close();
  }

  const LiveOptions options_;
  // The fields below hold on to the loop and the TLS context, so these two are declared first and
  // destroyed after them.
  asio::io_context io_{1};
  asio::ssl::context tls_{asio::ssl::context::tls_client};
  beast::error_code trust_error_;
  websocket::stream<beast::ssl_stream<CountedTcp>> ws_;
  asio::steady_timer timer_;
  asio::steady_timer pong_timer_;
  websocket::response_type response_;
  beast::flat_buffer buffer_;
  SteadyTime::time_point read_deadline_;
  std::uint64_t pong_target_ = 0;
  const std::function<void(std::string_view)>* on_message_ = nullptr;
  std::optional<Status> outcome_;
  bool aborted_ = false;
  bool closed_ = false;
};

std::string Lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, which a plain char above 127 may have; hence the
  // cast.
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace

// Malformed input gives an error, not an exception. A valid list such as [1] is refused too, since
// the fields are read from an object.
Result<LiveEvent> ParseLiveEvent(std::string_view bytes) {
  Json j = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return Failf("live message is not a JSON object");
  return jsonrec::FromJson<LiveEvent>(j);
}

// Doubles the wait up to kLongestLiveWait. A wait of zero would stay zero, so the first one must
// be positive.
std::chrono::milliseconds NextWait(std::chrono::milliseconds wait) {
  return std::min(wait * 2, kLongestLiveWait);
}

bool IsLiveTooLarge(const Error& e) { return e.code == kTooLargeCode; }

bool SteadyWaitClock::Sleep(std::stop_token stop, std::chrono::milliseconds wait) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // The predicate is never true, so a spurious wake-up does not shorten the wait: only the time or
  // the stop ends it.
  cv.wait_for(lock, stop, wait, [] { return false; });
  // False means stopped, even if the whole wait had also passed.
  return !stop.stop_requested();
}

bool ManualWaitClock::Sleep(std::stop_token stop, std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  // Fixed against the manual time at entry. At 5 s a wait of 2 s ends at 7 s: advancing by 1 s
  // leaves the sleeper waiting, and another 1 s releases it.
  auto until = now_ + wait;
  waits_.push_back(wait);
  ++sleeping_;
  // Wakes AwaitWaits, which looks at the two values just changed.
  cv_.notify_all();
  bool passed = cv_.wait(lock, stop, [&] { return now_ >= until; });
  --sleeping_;
  cv_.notify_all();
  return passed && !stop.stop_requested();
}

void ManualWaitClock::Advance(std::chrono::milliseconds by) {
  std::lock_guard lock(mu_);
  now_ += by;
  cv_.notify_all();
}

std::chrono::milliseconds ManualWaitClock::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

std::vector<std::chrono::milliseconds> ManualWaitClock::Waits() const {
  std::lock_guard lock(mu_);
  return waits_;
}

bool ManualWaitClock::AwaitWaits(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  // Counts the waits recorded so far but also needs a sleeper right now. A test that advances the
  // time before the sleep has begun would not shorten it, so it waits here first.
  return cv_.wait_for(lock, limit, [&] { return waits_.size() >= count && sleeping_ > 0; });
}

bool ManualWaitClock::Sleeping() const {
  std::lock_guard lock(mu_);
  return sleeping_ > 0;
}

Result<std::unique_ptr<LiveConnection>> Client::Connect(std::stop_token stop,
                                                        const LiveOptions& options) {
  NV_ASSIGN_OR_RETURN(sync::CallCredentials creds, Credentials());
  // The channel carries the API key and the clinic's messages: never in clear.
  if (!Lower(base_url_).starts_with("https://")) return Failf("{}", kLiveNonHttpsText);
  NV_ASSIGN_OR_RETURN(std::string https_url, cloud_->CallUrl(kLivePath, {}, creds));
  std::string ws_url = "wss://" + https_url.substr(std::string_view("https://").size());
  NV_ASSIGN_OR_RETURN(httpclient::Url url, httpclient::Url::Parse(ws_url));
  if (url.Host().empty() || url.Port() == 0) return Failf("invalid cloud service address");
  // The search starts behind the scheme, whose own slashes would match first. For host/a?b=1 the
  // target is "/a?b=1", query included, and without a path it is "/".
  std::size_t path_at = ws_url.find('/', std::string_view("wss://").size());
  std::string target = path_at == std::string::npos ? "/" : ws_url.substr(path_at);
  // The signature covers a GET of kLivePath with an empty body, which is the form the upgrade
  // request takes.
  NV_ASSIGN_OR_RETURN(sync::HeaderList headers, cloud_->SignedHeaders("GET", kLivePath, creds, ""));

  auto connection = std::make_unique<BeastLiveConnection>(options, cloud_->ca_pem());
  if (connection->trust_error()) {
    return Fail(Wrap("failed to prepare the live channel's TLS", LiveError(connection->trust_error())));
  }
  // On failure the connection is destroyed here, so the caller receives only a channel that has
  // been upgraded.
  NV_RETURN_IF_ERROR(connection->Open(stop, url, target, headers));
  return std::unique_ptr<LiveConnection>(std::move(connection));
}

}  // namespace norvessa::support
