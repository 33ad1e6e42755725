#pragma once

// What one client, and everyone together, may hold of an HTTPS server, and what it has
// taken in. Apart from http_server.h so that owners can carry them without the wire types.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/http/http.h"

namespace norvessa::httpserver {

struct Limits {
  // Connections open at once from one client address and from all; the next one is
  // answered 503 and closed, and a connection closing makes room again.
  std::size_t connections_per_address = 64;
  std::size_t connections = 1024;
  // The request line and headers together; past it the answer is 431.
  std::uint32_t header_bytes = 8 * 1024;
};

// For tests and benchmarks to read.
struct Counters {
  std::atomic<std::uint64_t> body_bytes_read{0};        // request bodies read
  std::atomic<std::uint64_t> largest_request_bytes{0};  // head and body of one request
  std::atomic<std::uint64_t> refused_before_body{0};
  std::atomic<std::uint64_t> refused_connections{0};
  std::atomic<std::uint64_t> malformed_requests{0};
};

// Above the largest upload a route accepts (10 MiB images as base64, plus form fields), so
// routes answer their own size texts; beyond it the server answers 413.
inline constexpr std::uint64_t kBodyLimit = 16 * 1024 * 1024;

// Decided from a request's line and headers alone, before any of its body is read: the
// size its body may have, or the answer that refuses it (its body is then never read).
struct BodyPolicy {
  std::uint64_t limit = kBodyLimit;
  std::optional<http::HttpResponse> refusal;
};
// Runs on the worker pool, so it may read a database. The request has no body.
using HeaderGate = std::function<BodyPolicy(const http::HttpRequest& head)>;

}  // namespace norvessa::httpserver
