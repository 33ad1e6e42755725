#include "modules/server/server.h"

#include <unistd.h>

#include <algorithm>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/random.h"
#include "core/base/time_text.h"
#include "modules/crashreport/task_runner.h"
#include "modules/network/network.h"
#include "modules/httpserver/http_server.h"
#include "modules/httpserver/tls.h"

namespace norvessa::server {

namespace asio = boost::asio;

// The clinic server's names for the listener it serves through.
namespace detail {
using httpserver::Bind;
using httpserver::MakeTlsContext;
using httpserver::tcp;
}  // namespace detail
using httpserver::CertificateDER;
using httpserver::EnsureServerCert;

Json ServerResponse::ToJson() const {
  Json j = Json::object();
  j["success"] = Success;
  if (!Message.empty()) j["message"] = Message;
  if (!Data.is_null()) j["data"] = Data;
  if (!Error.empty()) j["error"] = Error;
  return j;
}

// The I/O threads and the handler workers. Made at the first start and kept for the
// server's life, so connections handed to other owners outlive a stop of the listeners.
//
// Each I/O thread runs an io_context of its own and a connection stays on the one it was
// accepted onto. Two threads were too few past a handful of keep-alive connections, and
// threads sharing one io_context take turns at its one epoll wait and queue lock and pass
// ready sockets to each other: measured at 50 connections on a loaded machine, 8 threads
// on one io_context served 20-23k /ping per second, 8 with one each 28-31k (2 threads:
// 15-16k). The listeners run on the first one.
class Runtime {
  // Declared first, so destroyed last: handlers still queued on the workers hold
  // connections whose sockets belong to these contexts.
  std::vector<std::unique_ptr<asio::io_context>> io_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;

 public:
  Runtime(int io_threads, int worker_threads) {
    if (io_threads <= 0) io_threads = DefaultIoThreads();
    for (int i = 0; i < io_threads; ++i) {
      io_.push_back(std::make_unique<asio::io_context>(1));
      guards_.push_back(asio::make_work_guard(*io_.back()));
    }
    for (auto& ctx : io_) {
      threads_.push_back(crashreport::RunGuarded(
          "lan server io", [c = ctx.get()](std::stop_token) { c->run(); }));
    }
    for (int i = 0; i < worker_threads; ++i) {
      threads_.push_back(
          crashreport::RunGuarded("lan server worker", [this](std::stop_token) { workers.run(); }));
    }
  }
  ~Runtime() {
    guards_.clear();
    worker_guard_.reset();
    for (auto& ctx : io_) ctx->stop();
    workers.stop();
    threads_.clear();  // joins
  }

  // One per core, at most 8: beyond that the workers and the rest of the program want the
  // cores more than the wire does.
  static int DefaultIoThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 2u, 8u));
  }

  asio::io_context& listeners() { return *io_.front(); }
  std::vector<asio::io_context*> connections() const {
    std::vector<asio::io_context*> out;
    for (const auto& ctx : io_) out.push_back(ctx.get());
    return out;
  }

  asio::io_context workers;

 private:
  asio::executor_work_guard<asio::io_context::executor_type> worker_guard_ =
      asio::make_work_guard(workers);
  std::vector<std::jthread> threads_;
};

Result<std::unique_ptr<Server>> Server::New(std::shared_ptr<deviceauth::Manager> device,
                                            std::string version, database::Pool& pool,
                                            ServerOptions options) {
  if (!device) return Failf("server needs a device identity");
  std::unique_ptr<Server> s(new Server());
  s->server_id_ = RandomHex(16);
  s->tokens_ = device->jwt();
  s->device_ = std::move(device);
  s->version_ = std::move(version);
  s->db_ = &pool;
  if (options.data_dir.empty()) {
    auto dir = DataDirectory();
    s->data_dir_ = dir ? *dir : std::filesystem::path("norvessa");
  } else {
    s->data_dir_ = options.data_dir;
  }
  s->images_ = options.image_store
                   ? options.image_store
                   : std::make_shared<imagestore::ImageStore>(s->data_dir_, protect::CurrentUser());
  std::filesystem::path image_dir = s->images_->image_dir();
  s->image_dir_ = image_dir.string();
  std::error_code ec;
  std::filesystem::create_directories(image_dir, ec);
  if (!ec) {
    std::filesystem::permissions(image_dir, std::filesystem::perms(0755),
                                 std::filesystem::perm_options::replace, ec);
  }
  if (ec) LOG("server: failed to create image directory: {}", ec.message());
  // Without a key, uploads and reads fail on their own; the store tries again at each use.
  if (auto key = s->images_->LoadOrCreateImagesKey(); !key) {
    LOG("server: failed to load the images encryption key: {}", key.error().message);
  }
  s->pid_ = static_cast<int>(::getpid());
  s->handshake_limiter_ = middleware::NewIPRateLimiter(10, std::chrono::seconds(60));
  if (options.make_announcer)
    options.announcer = options.make_announcer(s->server_id_, s->version_);
  if (!options.announcer) options.announcer = std::make_shared<DisabledAnnouncer>();
  if (!options.clock) options.clock = SystemClock::Shared();
  s->discovery_ = std::make_unique<Discovery>(options.discovery);
  s->options_ = std::move(options);
  return s;
}

Server::~Server() {
  std::shared_ptr<detail::HttpServer> hs;
  std::vector<std::jthread> serving;
  {
    std::unique_lock lock(mu_);
    hs = std::move(http_server_);
    serving = std::move(serving_);
  }
  if (hs) (void)hs->Shutdown(std::chrono::seconds(1));
  serving.clear();
  if (ws_) ws_->Shutdown();  // needs the I/O threads
  runtime_.reset();
}

void Server::SetStatus(std::string_view status) {
  std::unique_lock lock(mu_);
  status_ = status;
}

ServerInfo Server::InfoLocked() const {
  ServerInfo info;
  info.Status = status_;
  info.Port = config_.Port;
  info.Host = config_.Host;
  if (start_time_) info.StartTime = FormatRfc3339Nano(*start_time_, /*local=*/true);
  info.PID = pid_;
  info.Address = fmt::format("{}:{}", network::GetLocalIP(), config_.Port);
  info.IsRunning = status_ == kStatusRunning;
  return info;
}

ServerInfo Server::GetServerInfo() const {
  std::shared_lock lock(mu_);
  return InfoLocked();
}

std::string Server::GetStatus() const {
  std::shared_lock lock(mu_);
  return status_;
}

bool Server::IsRunning() const { return GetStatus() == kStatusRunning; }

Result<ServerInfo> Server::Start(int port, const std::string& host) {
  std::unique_lock lock(mu_);
  if (status_ == kStatusRunning) return InfoLocked();
  if (status_ == kStatusStarting || status_ == kStatusStopping) {
    // Another start or stop is under way; its outcome decides the listeners.
    return InfoLocked();
  }
  // A run whose LAN listener failed may still hold its loopback listener.
  if (http_server_) {
    (void)http_server_->Shutdown(std::chrono::milliseconds(0));
    http_server_.reset();
    serving_.clear();
  }
  if (port > 0) config_.Port = port;
  config_.Host = host.empty() ? network::GetLocalIP() : host;
  if (!runtime_) runtime_ = std::make_unique<Runtime>(options_.io_threads, options_.worker_threads);
  if (!ws_) {
    ws_ = std::make_shared<detail::WebSocketEndpoint>(hub_, tokens_, *db_, runtime_->workers,
                                                      options_.websocket);
  }
  router_ = SetupRouter();

  auto fail = [&](Error e) {
    status_ = kStatusError;
    return Fail(std::move(e));
  };
  auto lan = detail::Bind(runtime_->listeners(), config_.Host, config_.Port);
  if (!lan) return fail(lan.error());
  std::unique_ptr<detail::tcp::acceptor> loopback;
  if (config_.Host != "127.0.0.1") {
    auto lo = detail::Bind(runtime_->listeners(), "127.0.0.1", config_.Port);
    if (!lo) return fail(lo.error());  // `lan` closes as it goes out of scope
    loopback = std::move(*lo);
  }
  auto cert = EnsureServerCert(data_dir_, network::GetLocalIP());
  if (!cert) return fail(Wrap("failed to prepare TLS certificate", cert.error()));
  auto tls = detail::MakeTlsContext(cert->cert.string(), cert->key.string());
  if (!tls) return fail(Wrap("failed to load TLS certificate", tls.error()));
  auto der = CertificateDER(cert->cert);
  if (!der) return fail(Wrap("failed to load TLS certificate", der.error()));
  cert_der_ = std::move(*der);

  auto hs = std::make_shared<detail::HttpServer>(
      runtime_->listeners(), runtime_->connections(), runtime_->workers, *tls, router_);
  hs->SetLimits(options_.limits);
  hs->SetHeaderGate(BodyGate());
  hs->SetCounters(options_.counters);
  http_server_ = hs;
  status_ = kStatusStarting;
  start_time_ = std::chrono::system_clock::now();
  const int bound_port = config_.Port;
  const std::string bound_host = config_.Host;
  std::string address = fmt::format("{}:{}", bound_host, bound_port);
  ServerInfo info = InfoLocked();

  auto announcer = options_.announcer;
  serving_.push_back(crashreport::RunGuarded("lan discovery broadcast",
                                             [announcer, bound_port, bound_host](std::stop_token) {
                                               announcer->Start(bound_port, bound_host);
                                             }));
  serving_.push_back(crashreport::RunGuarded(
      "lan server listener",
      [this, hs, address, acceptor = std::shared_ptr<detail::tcp::acceptor>(std::move(*lan))](
          std::stop_token) mutable {
        LOG("server: server starting on {}", address);
        {
          std::unique_lock l(mu_);
          if (http_server_ == hs && status_ == kStatusStarting) status_ = kStatusRunning;
        }
        std::unique_ptr<detail::tcp::acceptor> owned(
            new detail::tcp::acceptor(std::move(*acceptor)));
        Status st = hs->Serve(std::move(owned));
        if (!st) {
          {
            std::unique_lock l(mu_);
            if (http_server_ == hs) status_ = kStatusError;
          }
          LOG("server: server error: {}", st.error().message);
        }
      }));
  if (loopback) {
    serving_.push_back(crashreport::RunGuarded(
        "lan server loopback listener", [hs, acceptor = std::shared_ptr<detail::tcp::acceptor>(
                                                 std::move(loopback))](std::stop_token) mutable {
          std::unique_ptr<detail::tcp::acceptor> owned(
              new detail::tcp::acceptor(std::move(*acceptor)));
          Status st = hs->Serve(std::move(owned));
          if (!st) LOG("server: loopback listener error: {}", st.error().message);
        }));
  }
  return info;
}

Status Server::Stop() {
  std::shared_ptr<detail::HttpServer> hs;
  std::vector<std::jthread> serving;
  {
    std::unique_lock lock(mu_);
    if (status_ != kStatusRunning && status_ != kStatusStarting) return Ok();
    status_ = kStatusStopping;
    LOG("server: stopping server...");
    options_.announcer->Stop();
    hs = http_server_;
    serving = std::move(serving_);
  }
  Status st = hs->Shutdown(options_.shutdown_limit);
  serving.clear();  // the listener tasks end once their listeners are closed
  // The announcement task may have run after the withdrawal above; it has ended now, so
  // this withdrawal is the last word.
  options_.announcer->Stop();
  std::unique_lock lock(mu_);
  if (http_server_ == hs) http_server_.reset();
  if (!st) {
    status_ = kStatusError;
    return Fail(Wrap("server shutdown error", st.error()));
  }
  status_ = kStatusStopped;
  start_time_.reset();
  LOG("server: server stopped");
  return Ok();
}

Status Server::Restart(int port, const std::string& host) {
  NV_RETURN_IF_ERROR(Stop());
  std::this_thread::sleep_for(options_.restart_pause);
  NV_RETURN_IF_ERROR(Start(port, host));
  return Ok();
}

Result<std::vector<DiscoveryInfo>> Server::DiscoverServers(
    std::chrono::milliseconds window, const std::vector<std::string>& extra_hosts) {
  auto found = discovery_->Discover(window, extra_hosts);
  // Only the server handed back first, which the interface pairs with; later matches of
  // the same search must not move the allowed destination under it.
  if (found && !found->empty() && options_.allow_discovered_origin) {
    options_.allow_discovered_origin(AddressHost(found->front().Address));
  }
  return found;
}

}  // namespace norvessa::server
