#pragma once

// The browser transport, for machines without a display and for browser tests: the
// embedded interface over HTTP and the bridge protocol over a WebSocket, both on one
// port of 127.0.0.1. A secret drawn at each launch is part of the printed URL; the page
// passes it on when it opens "/bridge?secret=<secret>", and only the page this transport
// serves (its origin) may open that socket.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "bridge/window_methods.h"
#include "core/base/error.h"

namespace norvessa::bridge {

// One file of the embedded interface: the path of the file actually served (a lookup may
// answer the start page for a route of the page) and its bytes.
struct InterfaceFile {
  std::string_view path;
  std::string_view bytes;
};

// Looks up one file of the embedded interface by its path without the leading "/"
// ("index.html", "assets/app.js"). The bytes must stay valid for the transport's life.
// The content type answered comes from the returned file's path.
using FileLookup = std::function<std::optional<InterfaceFile>(std::string_view path)>;

inline constexpr std::string_view kBridgePath = "/bridge";

struct BrowserOptions {
  FileLookup files;
  std::uint16_t port = 0;  // 0: a free port chosen by the system
  // Receives the URL to open once listening; by default it is printed on standard output.
  std::function<void(std::string_view url)> announce;
};

// The content type answered for a file, from its extension.
std::string_view ContentTypeFor(std::string_view path);

class BrowserTransport {
 public:
  // `dispatcher` and `events` must outlive the transport.
  BrowserTransport(Dispatcher& dispatcher, EventEmitter& events, BrowserOptions options);
  ~BrowserTransport();
  BrowserTransport(const BrowserTransport&) = delete;
  BrowserTransport& operator=(const BrowserTransport&) = delete;

  // Registers the window methods (no-ops here), listens, attaches itself as the event
  // sink and announces the URL.
  Status Start();
  // Detaches from the events, closes every connection and joins the I/O thread.
  void Stop();

  std::uint16_t port() const;
  // The page to open, with the launch secret.
  std::string Url() const;
  // The one origin whose page may open the bridge socket.
  std::string Origin() const;
  const std::string& secret() const { return secret_; }

 private:
  struct Impl;

  Dispatcher& dispatcher_;
  EventEmitter& events_;
  BrowserOptions options_;
  std::string secret_;
  NoWindowControls window_;
  bool window_registered_ = false;
  std::unique_ptr<Impl> impl_;
};

}  // namespace norvessa::bridge
