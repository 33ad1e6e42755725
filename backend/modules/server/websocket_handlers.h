#pragma once

// The server's sockets of the live channel: GET /api/v1/ws upgrades the connection, the
// first frame authenticates it (station token and employee token), and each registered
// socket then has a reader (which keeps it registered while pongs arrive) and a writer
// (which drains its queue and pings).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/clock.h"
#include "core/database/pool.h"
#include "core/http/http.h"
#include "modules/deviceauth/jwt_manager.h"
#include "modules/server/websocket_hub.h"

namespace boost::asio {
class io_context;
}

namespace norvessa::server {

// The socket timings. Tests shorten them; the program keeps the defaults.
struct WebSocketOptions {
  // A socket whose first frame has not arrived by then is refused like one without it.
  std::chrono::milliseconds first_frame_wait{10'000};
  // A registered socket without a pong for this long is dropped.
  std::chrono::milliseconds pong_wait{15'000};
  std::chrono::milliseconds ping_period{5'000};
  // Each frame the writer sends must be out by then.
  std::chrono::milliseconds write_wait{5'000};
  // Client frames above this are refused (a station's frames are a few hundred bytes).
  std::size_t max_frame_bytes = 64 * 1024;
  // How often every registered socket's session is judged again against the database
  // (account changes made through the routes are judged at once).
  std::chrono::milliseconds session_check_period{5'000};
  // What the employee tokens' times and the sockets' expiries are judged by.
  std::shared_ptr<const Clock> clock = SystemClock::Shared();
};

inline constexpr std::string_view kAuthMessageRequired = "auth message required";
inline constexpr std::string_view kInvalidDeviceToken = "invalid device token";
inline constexpr std::string_view kInvalidSession = "invalid session";

namespace detail {

class WsConnection;

// Owned by the server for its whole life, like the hub: sockets it took over outlive a
// stop of the listeners.
class WebSocketEndpoint : public std::enable_shared_from_this<WebSocketEndpoint> {
 public:
  // `workers` runs the employee check (it reads the database), never an I/O thread.
  WebSocketEndpoint(std::shared_ptr<Hub> hub, std::shared_ptr<deviceauth::JWTManager> tokens,
                    database::Pool& db, boost::asio::io_context& workers, WebSocketOptions options);
  ~WebSocketEndpoint();

  // handleWebSocketUpgrade: the route's handler; the connection is taken over after it.
  http::Handler Handler();

  // Closes every socket and waits for their writers. The I/O threads must still run.
  void Shutdown();

  // Internal to the sockets.
  Hub& hub() { return *hub_; }
  deviceauth::JWTManager& tokens() { return *tokens_; }
  database::Pool& db() { return *db_; }
  boost::asio::io_context& workers() { return *workers_; }
  const WebSocketOptions& options() const { return options_; }
  // False once shutting down.
  bool Track(const std::shared_ptr<WsConnection>& connection);
  // Starts the socket's writer task; false once shutting down.
  bool StartWriter(const std::shared_ptr<WsConnection>& connection);

 private:
  struct Writer {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::vector<std::jthread> TakeFinishedWriters();

  std::shared_ptr<Hub> hub_;
  std::shared_ptr<deviceauth::JWTManager> tokens_;
  database::Pool* db_;
  boost::asio::io_context* workers_;
  WebSocketOptions options_;

  std::mutex mu_;
  bool shutting_down_ = false;
  std::map<WsConnection*, std::weak_ptr<WsConnection>> connections_;
  std::vector<Writer> writers_;
  std::jthread session_timer_;
};

}  // namespace detail
}  // namespace norvessa::server
