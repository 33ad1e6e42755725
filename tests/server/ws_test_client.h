#pragma once

// A station's socket on the clinic server's live channel, for tests: wss to 127.0.0.1,
// trusting exactly the server's certificate, with the frames it receives kept in order.
// A reading client answers the server's pings (the WebSocket layer does while it reads);
// a silent one reads nothing, so it never answers.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/base/error.h"
#include "core/base/json_record.h"

namespace norvessa::testing {

class WsTestClient {
 public:
  enum class Mode { kReading, kSilent };
  static Result<std::unique_ptr<WsTestClient>> Connect(int port,
                                                       const std::filesystem::path& cert_file,
                                                       Mode mode = Mode::kReading);
  ~WsTestClient();

  Status Send(const std::string& text);
  // The "auth" frame.
  Status Auth(const std::string& device_token, const std::string& employee_token);

  // The next frame received, waiting up to `wait`; none on timeout or once ended.
  std::optional<std::string> Next(std::chrono::milliseconds wait = std::chrono::seconds(5));
  Json NextJson(std::chrono::milliseconds wait = std::chrono::seconds(5));
  // Waits for the socket to end (all frames before it still come from Next).
  bool WaitEnded(std::chrono::milliseconds wait = std::chrono::seconds(5));
  // Whether the server ended it with a close frame.
  bool GotCloseFrame();
  // The close frame's code and reason (0 and empty without one).
  std::pair<int, std::string> CloseReason();
  int Pings();

  class Impl;

 private:
  explicit WsTestClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// {"type": ..., "data": ...} as the hub writes it.
Json Frame(std::string_view type, const Json& data);

}  // namespace norvessa::testing
