#include "modules/server/websocket_handlers.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <exception>
#include <future>

#include "core/base/json_record.h"
#include "core/middleware/middleware.h"
#include "modules/crashreport/task_runner.h"
#include "modules/httpserver/http_server.h"

namespace norvessa::server::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using SteadyClock = std::chrono::steady_clock;
using httpserver::Takeover;
using httpserver::TlsStream;
using httpserver::WireRequest;

namespace {

struct WsAuthData {
  std::string DeviceToken;
  std::string EmployeeToken;
  NV_JSON_FIELDS(WsAuthData, NV_FIELD("deviceToken", DeviceToken),
                 NV_FIELD("employeeToken", EmployeeToken))
};

// The first frame a station sends.
struct WsAuthMessage {
  std::string Type;
  WsAuthData Data;
  NV_JSON_FIELDS(WsAuthMessage, NV_FIELD("type", Type), NV_FIELD("data", Data))
};

ClientQueue::Frame AuthFrame(std::string_view type, std::string_view error) {
  Json j = Json::object();
  j["type"] = type;
  if (!error.empty()) j["data"] = error;
  return std::make_shared<const std::string>(j.dump());
}

}  // namespace

// One upgraded socket. Every operation on the stream runs on the stream's strand; the
// writer task hands its frames over and waits for each.
class WsConnection : public std::enable_shared_from_this<WsConnection> {
 public:
  enum class Kind { kText, kPing, kClose, kSessionEnded };

  WsConnection(std::shared_ptr<WebSocketEndpoint> endpoint, TlsStream stream)
      : endpoint_(std::move(endpoint)),
        options_(endpoint_->options()),
        ws_(std::move(stream)),
        executor_(ws_.get_executor()),
        first_timer_(executor_),
        read_timer_(executor_),
        write_timer_(executor_) {}

  void Start(WireRequest request) {
    // The HTTP server's request time limits do not apply to the handshake or the socket.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.auto_fragment(false);  // one queued message, one frame
    ws_.read_message_max(0);   // the first frame's bound is kept by ReadFirstFrame
    auto req = std::make_shared<WireRequest>(std::move(request));
    ws_.async_accept(*req, [self = shared_from_this(), req](beast::error_code ec) {
      // A failed upgrade has been answered with an HTTP error already.
      if (ec) return self->CloseSocket();
      self->AwaitFirstFrame();
    });
  }

  // From any thread.
  void Close() {
    asio::post(executor_, [self = shared_from_this()] { self->CloseSocket(); });
  }

  // The writer task's frame, sent under the write deadline; false when it failed.
  bool Write(Kind kind, ClientQueue::Frame frame) {
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    asio::post(executor_, [self = shared_from_this(), kind, frame = std::move(frame), done] {
      self->StartWrite(kind, frame, done);
    });
    // The deadline closes the socket, which completes the write; the margin covers I/O
    // threads that stopped under it.
    if (result.wait_for(options_.write_wait + std::chrono::seconds(1)) !=
        std::future_status::ready) {
      return false;
    }
    return result.get();
  }

  WsClient& client() { return *client_; }

 private:
  void AwaitFirstFrame() {
    first_timer_.expires_after(options_.first_frame_wait);
    first_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->first_done_) return;
      // Written beside the pending read; closing the socket afterwards ends that read.
      self->Refuse(kAuthMessageRequired);
    });
    ReadFirstFrame();
  }

  // Reads at most one byte beyond the limit, so an oversized frame is known without
  // buffering it.
  void ReadFirstFrame() {
    std::size_t limit = options_.max_frame_bytes + 1 - buffer_.size();
    ws_.async_read_some(buffer_, limit,
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          self->OnFirstFrameData(ec);
                        });
  }

  void OnFirstFrameData(beast::error_code ec) {
    if (first_done_) return;  // refused as late; the socket is closing
    if (!ec && buffer_.size() <= options_.max_frame_bytes && !ws_.is_message_done()) {
      return ReadFirstFrame();
    }
    if (ec || buffer_.size() > options_.max_frame_bytes) return Refuse(kAuthMessageRequired);
    first_done_ = true;
    first_timer_.cancel();
    auto text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    auto message = jsonrec::ParseJson<WsAuthMessage>(text);
    if (!message || message->Type != "auth") return Refuse(kAuthMessageRequired);
    // Both checks off the I/O threads: the employee check reads the database.
    asio::post(endpoint_->workers(), [self = shared_from_this(), data = std::move(message->Data)] {
      std::string_view refusal;
      middleware::Employee employee;
      WsSession session;
      try {
        auto station = self->endpoint_->tokens().ValidateToken(data.DeviceToken);
        if (!station) {
          refusal = kInvalidDeviceToken;
        } else if (auto e = middleware::ValidateEmployeeSession(
                       self->endpoint_->db(), data.EmployeeToken, self->options_.clock->Now())) {
          employee = std::move(e->employee);
          session = WsSession{data.DeviceToken, data.EmployeeToken,
                              std::min(station->Exp, e->expires_at)};
        } else {
          refusal = kInvalidSession;
        }
      } catch (const std::exception&) {
        refusal = kInvalidSession;
      }
      asio::post(self->executor_, [self, refusal, employee = std::move(employee),
                                   session = std::move(session)]() mutable {
        if (self->closed_) return;
        if (!refusal.empty()) return self->Refuse(refusal);
        self->Accept(std::move(employee), std::move(session));
      });
    });
  }

  // "auth:error", then the socket closes without a close frame.
  void Refuse(std::string_view error) {
    first_done_ = true;
    first_timer_.cancel();
    auto frame = AuthFrame("auth:error", error);
    ws_.text(true);
    ws_.async_write(asio::buffer(*frame),
                    [self = shared_from_this(), frame](beast::error_code, std::size_t) {
                      self->CloseSocket();
                    });
  }

  void Accept(middleware::Employee employee, WsSession session) {
    client_ = std::make_shared<WsClient>(std::move(employee), std::move(session));
    auto frame = AuthFrame("auth:ok", "");
    ws_.text(true);
    ws_.async_write(asio::buffer(*frame),
                    [self = shared_from_this(), frame](beast::error_code, std::size_t) {
                      // A failed write is left to the pumps, which notice the dead socket.
                      if (self->closed_) return;
                      self->endpoint_->hub().Register(self->client_);
                      if (!self->endpoint_->StartWriter(self)) {
                        self->endpoint_->hub().Unregister(self->client_);
                        return self->CloseSocket();
                      }
                      self->ReadPump();
                    });
  }

  // readPump: frames are read and dropped; the pongs keep the socket registered.
  void ReadPump() {
    ws_.read_message_max(options_.max_frame_bytes);
    read_deadline_ = SteadyClock::now() + options_.pong_wait;
    // The stream holds this callback, so it must not hold the connection; it only runs
    // inside a read, which does.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) {
        read_deadline_ = SteadyClock::now() + options_.pong_wait;
      }
    });
    WatchReadDeadline();
    ReadNext();
  }

  void ReadNext() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        // The writer, woken by its closed queue, sends the close frame and closes.
        self->endpoint_->hub().Unregister(self->client_);
        self->read_timer_.cancel();
        return;
      }
      self->buffer_.consume(self->buffer_.size());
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

  void StartWrite(Kind kind, const ClientQueue::Frame& frame,
                  const std::shared_ptr<std::promise<bool>>& done) {
    if (closed_) {
      done->set_value(false);
      return;
    }
    std::uint64_t seq = ++write_seq_;
    writing_ = true;
    write_timer_.expires_after(options_.write_wait);
    write_timer_.async_wait([self = shared_from_this(), seq](beast::error_code ec) {
      if (ec || !self->writing_ || seq != self->write_seq_) return;
      self->CloseSocket();
    });
    auto finish = [self = shared_from_this(), frame, done](beast::error_code ec) {
      self->writing_ = false;
      self->write_timer_.cancel();
      done->set_value(!ec);
    };
    switch (kind) {
      case Kind::kText:
        ws_.text(true);
        ws_.async_write(asio::buffer(*frame),
                        [finish](beast::error_code ec, std::size_t) { finish(ec); });
        break;
      case Kind::kPing:
        ws_.async_ping({}, finish);
        break;
      case Kind::kClose:
        ws_.async_close(websocket::close_reason{}, finish);  // an empty payload
        break;
      case Kind::kSessionEnded:
        ws_.async_close(
            websocket::close_reason(static_cast<websocket::close_code>(kSessionEndedCloseCode),
                                    kSessionEndedReason),
            finish);
        break;
    }
  }

  void CloseSocket() {
    if (closed_) return;
    closed_ = true;
    first_timer_.cancel();
    read_timer_.cancel();
    write_timer_.cancel();
    beast::get_lowest_layer(ws_).close();
  }

  std::shared_ptr<WebSocketEndpoint> endpoint_;
  const WebSocketOptions options_;
  websocket::stream<TlsStream> ws_;
  asio::any_io_executor executor_;
  asio::steady_timer first_timer_;
  asio::steady_timer read_timer_;
  asio::steady_timer write_timer_;
  beast::flat_buffer buffer_;
  std::shared_ptr<WsClient> client_;
  SteadyClock::time_point read_deadline_;
  std::uint64_t write_seq_ = 0;
  bool writing_ = false;
  bool first_done_ = false;
  bool closed_ = false;
};

namespace {

// writePump: the queue's frames, a ping per period, and the close frame once the queue
// is closed. Every stop closes the socket, which ends the reader.
void WritePump(const std::shared_ptr<WsConnection>& c, std::chrono::milliseconds period) {
  auto next_tick = SteadyClock::now() + period;
  for (;;) {
    ClientQueue::Next next = c->client().send.WaitUntil(next_tick);
    if (next.closed) {
      c->Write(c->client().ended ? WsConnection::Kind::kSessionEnded : WsConnection::Kind::kClose,
               nullptr);
      break;
    }
    if (next.frame) {
      if (!c->Write(WsConnection::Kind::kText, std::move(next.frame))) break;
      continue;
    }
    auto now = SteadyClock::now();
    if (now < next_tick) continue;
    while (next_tick <= now) next_tick += period;  // a late tick is not made up for
    if (!c->Write(WsConnection::Kind::kPing, nullptr)) break;
  }
  c->Close();
}

}  // namespace

WebSocketEndpoint::WebSocketEndpoint(std::shared_ptr<Hub> hub,
                                     std::shared_ptr<deviceauth::JWTManager> tokens,
                                     database::Pool& db, asio::io_context& workers,
                                     WebSocketOptions options)
    : hub_(std::move(hub)),
      tokens_(std::move(tokens)),
      db_(&db),
      workers_(&workers),
      options_(std::move(options)) {
  if (!options_.clock) options_.clock = SystemClock::Shared();
  hub_->SetClock(options_.clock);
  // The check a socket passed at its first frame, run again: both tokens, the employee's
  // row (active, same token generation) and the role its alerts were chosen by.
  hub_->SetSessionCheck([tokens = tokens_, db = db_, clock = options_.clock](const WsClient& c) {
    if (!tokens->ValidateToken(c.session.station_token)) return false;
    auto now = middleware::ValidateEmployeeSession(*db, c.session.employee_token, clock->Now());
    return now && now->employee.Role == c.employee.Role;
  });
  session_timer_ = crashreport::RunGuarded(
      "websocket session check",
      [hub = hub_, period = options_.session_check_period](std::stop_token stop) {
        std::mutex mu;
        std::condition_variable_any wake;
        std::unique_lock lock(mu);
        for (;;) {
          wake.wait_for(lock, stop, period, [] { return false; });
          if (stop.stop_requested()) return;
          hub->CheckSessions();
        }
      });
}

WebSocketEndpoint::~WebSocketEndpoint() {
  // Shutdown has joined the writers; one that still runs here is the thread that let
  // go of the last reference, and it cannot wait for itself.
  for (auto& w : writers_) {
    if (w.thread.get_id() == std::this_thread::get_id()) w.thread.detach();
  }
}

http::Handler WebSocketEndpoint::Handler() {
  return [self = shared_from_this()](http::Context& c) {
    c.Status(101);
    c.response().takeover = Takeover([self](TlsStream stream, WireRequest request) {
      auto connection = std::make_shared<WsConnection>(self, std::move(stream));
      // Refused while shutting down: the stream closes with the connection.
      if (self->Track(connection)) connection->Start(std::move(request));
    });
  };
}

bool WebSocketEndpoint::Track(const std::shared_ptr<WsConnection>& connection) {
  std::lock_guard lock(mu_);
  std::erase_if(connections_, [](const auto& entry) { return entry.second.expired(); });
  if (shutting_down_) return false;
  connections_[connection.get()] = connection;
  return true;
}

std::vector<std::jthread> WebSocketEndpoint::TakeFinishedWriters() {
  std::vector<std::jthread> finished;
  std::erase_if(writers_, [&](Writer& w) {
    if (!w.done->load()) return false;
    finished.push_back(std::move(w.thread));
    return true;
  });
  return finished;
}

bool WebSocketEndpoint::StartWriter(const std::shared_ptr<WsConnection>& connection) {
  std::vector<std::jthread> finished;  // joined outside the lock, at once: they have ended
  std::lock_guard lock(mu_);
  if (shutting_down_) return false;
  finished = TakeFinishedWriters();
  auto done = std::make_shared<std::atomic<bool>>(false);
  writers_.push_back(Writer{
      done,
      crashreport::RunGuarded("websocket client writer",
                              [connection, done, period = options_.ping_period](std::stop_token) {
                                struct Mark {
                                  std::atomic<bool>& done;
                                  ~Mark() { done.store(true); }
                                } mark{*done};
                                WritePump(connection, period);
                              })});
  return true;
}

void WebSocketEndpoint::Shutdown() {
  std::vector<std::shared_ptr<WsConnection>> live;
  std::vector<Writer> writers;
  {
    std::lock_guard lock(mu_);
    shutting_down_ = true;
    for (auto& [raw, weak] : connections_) {
      if (auto c = weak.lock()) live.push_back(std::move(c));
    }
    connections_.clear();
    writers = std::move(writers_);
  }
  session_timer_.request_stop();
  if (session_timer_.joinable()) session_timer_.join();
  // A closed socket ends its reader, which unregisters it and so ends its writer.
  for (auto& c : live) c->Close();
  live.clear();
  writers.clear();  // joins
}

}  // namespace norvessa::server::detail
