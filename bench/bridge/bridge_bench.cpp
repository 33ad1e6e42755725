/*
 * Measures how long a short Echo call takes to go through the dispatcher and back, once by direct
 * submission and once over a WebSocket on loopback. Both cases bind the same handler and send the
 * same frame, so the difference between them shows what the transport adds. Each waits for its
 * reply before sending again, which makes the figures latencies of single calls. The socket is
 * connected and its handshake done before the timed loop.
 */
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <string>
#include <vector>

#include "bridge/browser_transport.h"
#include "bridge/dispatcher.h"
#include "bridge/events.h"

namespace {

using norvessa::bridge::BrowserOptions;
using norvessa::bridge::BrowserTransport;
using norvessa::bridge::Dispatcher;
using norvessa::bridge::EventEmitter;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

const std::string kFrame = R"({"id":1,"method":"Echo","args":["a short text argument"]})";

void BM_DispatchRoundTrip(benchmark::State& state) {
  Dispatcher d;
  (void)d.Bind("Echo", [](std::string s) { return s; });
  for (auto _ : state) {
    // A promise can be fulfilled only once, so every call needs its own.
    std::promise<std::string> reply;
    auto got = reply.get_future();
    d.Submit(kFrame, [&reply](std::string r) { reply.set_value(std::move(r)); });
    benchmark::DoNotOptimize(got.get());
  }
}
BENCHMARK(BM_DispatchRoundTrip);

void BM_WebSocketRoundTrip(benchmark::State& state) {
  Dispatcher d;
  EventEmitter events;
  (void)d.Bind("Echo", [](std::string s) { return s; });
  // Port 0 lets the system pick a free port, which is why port() is read only after Start.
  BrowserTransport transport(d, events,
                             BrowserOptions{.files = {}, .port = 0, .announce = [](auto) {}});
  if (!transport.Start()) {
    state.SkipWithError("transport did not start");
    return;
  }
  net::io_context io;
  websocket::stream<tcp::socket> ws(io);
  net::connect(ws.next_layer(),
               std::vector{tcp::endpoint(net::ip::make_address("127.0.0.1"), transport.port())});
  std::string origin = transport.Origin();
  ws.set_option(websocket::stream_base::decorator(
      [origin](websocket::request_type& req) { req.set(beast::http::field::origin, origin); }));
  ws.handshake("127.0.0.1:" + std::to_string(transport.port()),
               "/bridge?secret=" + transport.secret());
  beast::flat_buffer buffer;
  for (auto _ : state) {
    ws.write(net::buffer(kFrame));
    ws.read(buffer);
    // A read appends to the buffer, so without this the replies would pile up.
    buffer.consume(buffer.size());
  }
  ws.close(websocket::close_code::normal);
}
BENCHMARK(BM_WebSocketRoundTrip);

}  // namespace

BENCHMARK_MAIN();
