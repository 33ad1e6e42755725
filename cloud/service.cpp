/*
 * Assembles the cloud service and runs it over HTTPS. Open prepares keys, certificate, store,
 * checks and routes; Start then binds the port and starts the threads, and Stop ends them in an
 * order that lets pending work complete. A request is judged twice: Screen looks at its header for
 * malformed input, lockout and app version and sets the body limit, then the router's checks
 * identify the caller. The two meet in the failure limiter, which the router's checks feed and
 * Screen consults.
 */
#include "cloud/service.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <charconv>

#include "cloud/batch.h"
#include "cloud/blobs.h"
#include "cloud/deletions.h"
#include "cloud/live.h"
#include "cloud/releases.h"
#include "cloud/restore.h"
#include "cloud/support.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/http/query.h"
#include "modules/deviceauth/crypto.h"
#include "modules/httpserver/http_server.h"
#include "modules/httpserver/tls.h"

namespace norvessa::cloud {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kTooManyAttempts =
    "Too many attempts. Please wait a moment and try again.";
// Each connection thread runs an io_context of its own, so the handlers of one context do not run
// at the same time. The worker threads share a single context and do run handlers in parallel.
constexpr int kConnectionThreads = 2;
constexpr int kWorkerThreads = 4;

http::HttpResponse JsonAnswer(int status, const Json& body) {
  http::HttpResponse res;
  res.status = status;
  res.SetHeader("Content-Type", "application/json; charset=utf-8");
  res.body = body.dump();
  return res;
}

// The search starts from the limit for paths outside the groups, so the result covers every limit
// Screen can hand out.
std::uint64_t LargestBodyLimit() {
  std::uint64_t largest = kUngroupedBodyLimit;
  for (const auto& g : RouteGroups()) largest = std::max(largest, g.body_limit);
  return largest;
}

// Without the work guard, run() would return as soon as the context had nothing to do. With it
// only stop() ends the loop, so Stop must call that before it joins the threads.
void RunLoop(asio::io_context& io) {
  auto guard = asio::make_work_guard(io);
  io.run();
}

}  // namespace

// Splits at the last colon, since an IPv6 host has colons of its own: "[::1]:8443" gives host
// "::1" and port 8443. An empty host such as ":8443" is refused, while port 0 is accepted and
// leaves the choice to the system.
Result<std::pair<std::string, int>> ParseListenAddress(std::string_view text) {
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    return Failf("invalid listen address \"{}\": expected HOST:PORT", text);
  }
  std::string_view host = text.substr(0, colon);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  std::string_view port_text = text.substr(colon + 1);
  int port = -1;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The end check refuses trailing text such as "8443x"; an empty port already fails inside
  // from_chars.
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 0 || port > 65535) {
    return Failf("invalid listen address \"{}\": expected HOST:PORT", text);
  }
  return std::pair{std::string(host), port};
}

Result<ServiceKey> PrepareDataDir(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return Failf("a data folder is required (--data DIR)");
  if (auto st = EnsureDir(data_dir, 0700); !st) {
    return Fail(Wrap("failed to create the data folder", st.error()));
  }
  return LoadOrCreateServiceKey(data_dir / kServiceKeyFile);
}

Result<std::unique_ptr<Service>> Service::Open(ServeOptions options) {
  if (options.cert_file.empty() != options.key_file.empty()) {
    return Failf("--cert and --key go together");
  }
  if (!options.clock) options.clock = SystemClock::Shared();
  // The constructor is private, which rules out make_unique. From here on an early return destroys
  // a partly built Service, and its destructor runs Stop.
  std::unique_ptr<Service> s(new Service(std::move(options)));
  // The options were moved into the object, so what follows must read them through this reference
  // and not through the parameter.
  const ServeOptions& o = s->options_;
  if (!o.min_app_version.empty()) {
    s->min_version_ = ParseAppVersion(o.min_app_version);
    if (!s->min_version_) return Failf("invalid minimum app version \"{}\"", o.min_app_version);
  }
  NV_ASSIGN_OR_RETURN(s->key_, PrepareDataDir(o.data_dir));
  if (o.cert_file.empty()) {
    auto made = httpserver::EnsureServerCert(o.data_dir / "tls", "", "Norvessa Cloud Service");
    if (!made) return Fail(Wrap("failed to prepare TLS certificate", made.error()));
    s->cert_file_ = made->cert;
    s->key_file_ = made->key;
  } else {
    s->cert_file_ = o.cert_file;
    s->key_file_ = o.key_file;
  }
  // Runs for a given certificate as well as a made one, so a file that cannot be loaded stops Open
  // before anything is served.
  auto der = httpserver::CertificateDER(s->cert_file_);
  if (!der) return Fail(Wrap("failed to load TLS certificate", der.error()));
  s->cert_sha256_ = HexEncode(deviceauth::Sha256(*der));
  // One store connection per worker thread: every request that reads the store runs on one.
  NV_ASSIGN_OR_RETURN(s->store_, OpenStore(o.store_url, o.data_dir, kWorkerThreads));
  s->limiter_ = std::make_unique<FailureLimiter>(o.clock);
  s->checker_ = std::make_unique<Checker>(*s->store_, s->key_, o.clock);
  if (!o.staff_token_file.empty()) {
    // A file others can read or change would let them answer as support: refused at once.
    NV_RETURN_IF_ERROR(ReadStaffTokenHashes(o.staff_token_file));
    s->checker_->SetStaffTokenFile(o.staff_token_file);
  }
  NV_ASSIGN_OR_RETURN(std::string url_key,
                      LoadOrCreateSupportUrlKey(o.data_dir / kSupportUrlKeyFile));
  s->router_ = std::make_shared<http::Router>();
  s->InstallChecks();
  MountBlobRoutes(*s->router_, *s->store_, o.clock);
  MountBatchRoute(*s->router_, *s->store_, o.clock, BatchHooks{SettleDeletions});
  MountRestoreRoutes(*s->router_, *s->store_, o.clock);
  MountReleaseRoutes(*s->router_, *s->store_, o.data_dir);
  s->live_ = std::make_shared<SupportLive>(o.live_ping_interval);
  MountSupportRoutes(*s->router_, *s->store_, o.clock, std::move(url_key), s->live_);
  return s;
}

// Installs two handlers. The first wraps the rest of the chain with Next, so its log line sees the
// final status and the account and refusal texts the second one sets; being outermost, it also
// logs refused requests.
void Service::InstallChecks() {
  // One line per request: the account id but never the query, a key or a body.
  router_->Use([](http::Context& c) {
    auto start = std::chrono::steady_clock::now();
    c.Next();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    std::string refusal = c.GetString("refusal");
    LOG("cloud: {} {} {} account={} address={} ({} ms){}{}", c.request().method, c.request().path,
        c.response().status, c.GetString("account_id"), c.request().remote_address, ms,
        refusal.empty() ? "" : ": ", refusal);
  });
  router_->Use([this](http::Context& c) {
    const RouteGroup* group = GroupOf(c.request().path);
    if (group == nullptr) return;
    auto caller = checker_->Check(c.request(), group->guard);
    if (!caller) {
      const Refusal& r = caller.error();
      // A refused caller has no verified account, so the claimed one from the query is used for
      // the log and the limiter. Only a 401 counts as a failed attempt.
      std::string account = http::QueryValueOr(c.request().query, "accountId", "");
      if (r.status == 401) limiter_->Failed(account, c.request().remote_address);
      c.Set("account_id", account);
      c.Set("refusal", r.body.value("error", std::string()));
      c.JSON(r.status, r.body);
      c.Abort();
      return;
    }
    // The routes read the account from these values and not from the query, so they work on the
    // account the check has confirmed.
    c.Set("account_id", caller->account_id);
    c.Set("installation_id", caller->installation_id);
  });
}

httpserver::BodyPolicy Service::Screen(const http::HttpRequest& head) {
  httpserver::BodyPolicy verdict;
  if (auto malformed = MalformedRequest(head)) {
    LOG("cloud: {} refused from {}: {}", head.method, head.remote_address, *malformed);
    verdict.refusal = JsonAnswer(400, Json{{"error", *malformed}});
    return verdict;
  }
  const RouteGroup* group = GroupOf(head.path);
  if (group == nullptr) {
    verdict.limit = kUngroupedBodyLimit;
    return verdict;
  }
  if (group->guard != Guard::kPublic) {
    // The lock is looked up by the same pair, claimed account and remote address, under which the
    // router's check records failures. Public groups skip it.
    std::string account = http::QueryValueOr(head.query, "accountId", "");
    if (limiter_->Locked(account, head.remote_address)) {
      verdict.refusal = JsonAnswer(429, Json{{"error", kTooManyAttempts}});
      return verdict;
    }
  }
  if (group->version_gate) {
    auto version = ParseAppVersion(head.Header("X-App-Version"));
    // A missing or unreadable version is refused even when no minimum is configured; with one, a
    // lower version is refused too and the answer names the minimum.
    if (!version || (min_version_ && VersionBelow(*version, *min_version_))) {
      Json body{{"error", "app update required before sync can continue"}};
      if (min_version_) body["minAppVersion"] = options_.min_app_version;
      verdict.refusal = JsonAnswer(426, body);
      return verdict;
    }
  }
  verdict.limit = group->body_limit;
  return verdict;
}

// Binding and loading the certificate come before the first thread is started, so a failure in
// either returns with nothing running. The port is read back from the acceptor because the
// configured one may be 0.
Result<int> Service::Start() {
  listeners_ = std::make_unique<asio::io_context>(1);
  workers_ = std::make_unique<asio::io_context>(kWorkerThreads);
  std::vector<asio::io_context*> connections;
  for (int i = 0; i < kConnectionThreads; ++i) {
    connections_.push_back(std::make_unique<asio::io_context>(1));
    connections.push_back(connections_.back().get());
  }
  NV_ASSIGN_OR_RETURN(auto acceptor, httpserver::Bind(*listeners_, options_.host, options_.port));
  int port = acceptor->local_endpoint().port();
  NV_ASSIGN_OR_RETURN(auto tls,
                      httpserver::MakeTlsContext(cert_file_.string(), key_file_.string()));
  http_ =
      std::make_shared<httpserver::HttpServer>(*listeners_, connections, *workers_, tls, router_);
  // The gate keeps a pointer to this Service, so the object must stay alive until Stop has shut
  // the server down.
  http_->SetHeaderGate([this](const http::HttpRequest& head) { return Screen(head); },
                       LargestBodyLimit(), /*bodiless_too=*/true);
  // The threads hold plain pointers to the contexts, which is sound only because Stop joins the
  // threads before the contexts are destroyed.
  threads_.emplace_back([io = listeners_.get()] { RunLoop(*io); });
  for (auto& c : connections_) threads_.emplace_back([io = c.get()] { RunLoop(*io); });
  for (int i = 0; i < kWorkerThreads; ++i) {
    threads_.emplace_back([io = workers_.get()] { RunLoop(*io); });
  }
  serving_ = std::jthread([http = http_, a = std::move(acceptor)]() mutable {
    if (Status st = http->Serve(std::move(a)); !st) {
      LOG("cloud: listener error: {}", st.error().message);
    }
  });
  return port;
}

// Members are tested before use, since the destructor also calls this on a Service whose Open or
// Start gave up halfway.
void Service::Stop() {
  // The live channels are no longer the HTTP server's: they are closed on their own.
  if (live_) live_->Shutdown();
  if (http_) (void)http_->Shutdown(std::chrono::seconds(2));
  // The aborted accept completes on the I/O threads, which must still run for it.
  if (serving_.joinable()) serving_.join();
  http_.reset();
  // The contexts must be stopped before the join below: their work guards would otherwise keep
  // every loop, and so the join, waiting forever.
  if (listeners_) listeners_->stop();
  if (workers_) workers_->stop();
  for (auto& c : connections_) c->stop();
  threads_.clear();  // joins
}

// Out of line: the members' destructors, which a constructor needs, want the complete
// io_context, which the header only declares.
Service::Service(ServeOptions options) : options_(std::move(options)) {}
Service::~Service() { Stop(); }

}  // namespace norvessa::cloud
