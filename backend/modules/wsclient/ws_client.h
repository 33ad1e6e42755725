#pragma once

// The station's end of the live channel: one socket to the clinic server at a time,
// whose frames go to the interface as "ws:message" events and whose own end (not one the
// interface asked for) as "ws:close". Every connect and disconnect starts a new
// generation, so an older socket, or an attempt still dialling, retires silently.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/error.h"

namespace norvessa::wsclient {

// Where events for the interface go: the bound object's context.
class EventContext {
 public:
  virtual ~EventContext() = default;
  virtual void Emit(std::string_view event, const std::vector<std::string>& args) = 0;
};

struct Options {
  // The relay's destination check, given the whole "wss://..." URL.
  std::function<bool(const std::string& url)> origin_allowed;
  // Lower-case hex SHA-256 of the certificate DER accepted at pairing for "host:port";
  // none when that address has no record.
  std::function<std::optional<std::string>(const std::string& address)> pinned_cert_sha256;
  // Without a ping from the server for this long, the socket ends.
  std::chrono::milliseconds read_wait{15'000};
};

class Connection;

class WSClientApp {
 public:
  static std::unique_ptr<WSClientApp> NewWSClientApp(Options options);
  ~WSClientApp();

  void Startup(std::shared_ptr<EventContext> ctx);
  // "host:port". The server must present exactly the certificate recorded for it.
  Status WSConnect(const std::string& address);
  // One text frame. Not from inside an event handler of this client.
  Status WSSend(const std::string& text);
  void WSDisconnect();

  // The current generation and context, read together.
  std::pair<std::uint64_t, std::shared_ptr<EventContext>> Current();

 private:
  explicit WSClientApp(Options options) : options_(std::move(options)) {}
  void StartReader(const std::shared_ptr<Connection>& c);

  struct Reader {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };

  const Options options_;
  std::mutex mu_;
  std::shared_ptr<Connection> conn_;
  std::shared_ptr<EventContext> ctx_;
  std::uint64_t generation_ = 0;
  std::vector<Reader> readers_;
};

inline constexpr std::string_view kSuperseded = "connection attempt superseded";
inline constexpr std::string_view kNoConnection = "no active sync connection";

}  // namespace norvessa::wsclient
