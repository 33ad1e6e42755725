// What the support chat costs: each outbox operation with 100 queued items, the chat's view
// with a conversation of 500 messages over loopback, the service's history and send as the
// station meets them, and a submission of 50,000 log entries. The service runs in this
// process on 127.0.0.1 with its own store in a temporary folder.

#include <fmt/chrono.h>

// The service's header declares its event loops only; its inline constructor needs them whole.
#include <boost/asio/io_context.hpp>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "cloud/service.h"
#include "core/base/files.h"
#include "core/base/random.h"
#include "core/protect/protect.h"
#include "modules/deviceauth/crypto.h"
#include "modules/logviewer/logviewer.h"
#include "modules/storage/credentials.h"
#include "modules/storage/storage.h"
#include "modules/support/support_app.h"
#include "modules/httpclient/client.h"
#include "modules/httpclient/testing/tls_server.h"
#include "bridge/events.h"

namespace {

using namespace norvessa;
using Steady = std::chrono::steady_clock;

// The double-based duration keeps the fraction: 250 microseconds come out as 0.25.
double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// Runs f(0) to f(n - 1) and times each call by itself. f returns whether its call worked, and the
// first false ends the process with status 1, so a printed figure never mixes in a call that
// failed quickly.
template <class F>
std::vector<double> Times(int n, F f) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    auto start = Steady::now();
    if (!f(i)) {
      std::fprintf(stderr, "a timed call failed\n");
      std::exit(1);
    }
    out.push_back(Ms(Steady::now() - start));
  }
  return out;
}

void Print(const char* what, const std::vector<double>& ms, const char* target) {
  std::printf("%s: median %.2f ms, p99 %.2f ms (%s)\n", what, Quantile(ms, 0.5),
              Quantile(ms, 0.99), target);
}

// The resident set of this process (service and station together), in KiB.
long ResidentKiB() {
  // The first field of statm, the total size, is read just to reach the second, the resident
  // pages.
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  // A line that does not parse leaves -1 here, so the file is still closed before the function
  // reports it.
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(f);
  // Pages become KiB through the system's page size: with 4,096-byte pages the factor is 4, so
  // 25,000 pages are 100,000 KiB.
  return resident < 0 ? -1 : resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The "support:event" payloads of one station, waited for by type.
struct EventLog {
  // Guards `events`, which the emitter's sink fills while the bench's own thread waits and counts.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Json> events;
  // Takes no lock of its own: AwaitCount calls it from the wait's predicate, where mu is held, and
  // the staff reply locks mu before asking.
  std::size_t Count(const std::string& type) {
    std::size_t n = 0;
    for (const auto& e : events) n += e.value("type", "") == type;
    return n;
  }
  // n is a total since the log began, not a number of new events, so a caller waiting for one more
  // passes the earlier count plus one. The predicate is tested before the first sleep, so an event
  // that is already in the log is not waited for. Returns false after 30 seconds.
  bool AwaitCount(const std::string& type, std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return Count(type) >= n; });
  }
};

int Run() {
  auto dir = MakePrivateTempDir("nv-support-bench").value();
  // A CA of the bench's own signs the service's certificate; the station trusts that CA.
  auto certs = httpclient::testing::MakeCaAndLeaf();
  (void)WriteFileAtomic(dir / "cert.pem", certs.leaf.cert_pem, 0600);
  (void)WriteFileAtomic(dir / "key.pem", certs.leaf.key_pem, 0600);
  // The service's token file receives the SHA-256 of this token in hex; the token itself stays
  // here for the Authorization header of the staff replies.
  std::string staff_token = RandomHex(32);
  (void)WriteFileAtomic(dir / "staff.tokens", HexEncode(deviceauth::Sha256(staff_token)) + "\n",
                        0600);
  // A day of the channel's pings (one every 25 s) runs in seconds at this interval.
  constexpr auto kBenchPing = std::chrono::milliseconds(10);
  cloud::ServeOptions options;
  options.data_dir = dir / "cloud";
  options.host = "127.0.0.1";
  // Port 0 lets the system pick a free port, so the bench does not collide with a service already
  // running on the machine.
  options.port = 0;
  options.cert_file = dir / "cert.pem";
  options.key_file = dir / "key.pem";
  options.staff_token_file = dir / "staff.tokens";
  options.live_ping_interval = kBenchPing;
  auto service = cloud::Service::Open(std::move(options));
  if (!service) {
    std::fprintf(stderr, "%s\n", service.error().message.c_str());
    return 1;
  }
  // The real port is known once the service has started, so the endpoint and the staff URL are
  // built after this.
  int port = (*service)->Start().value();
  // The service's account record gets a hash of the key, while the station's credentials get the
  // key itself.
  std::string account = NewUuidV7(), api_key = RandomHex(32);
  (void)(*service)->store().CreateAccount({account, "Bench clinic",
                                           HexEncode(deviceauth::Sha256(api_key)), true,
                                           "2026-01-01T00:00:00.000Z"});

  // Declared ahead of the storage and the manager, which both refer to it, so that it is destroyed
  // after them.
  protect::FakeProtector protector;
  auto station_dir = dir / "station";
  (void)EnsureDir(station_dir, 0700);
  auto credentials = std::make_shared<storage::CredentialsProvider>(
      std::shared_ptr<storage::StorageService>(
          storage::NewStorageService(station_dir / "storage", protector).value()));
  (void)credentials->SetAccountCredentials(account, api_key);
  deviceauth::ManagerOptions mo;
  mo.credentials = credentials;
  mo.protector = &protector;
  // Read from the service opened above, so the station checks against the key of this very
  // instance.
  mo.cloud_public_key = (*service)->key().PublicKeyText();
  mo.machine_id = [] { return Result<std::string>("bench-device"); };
  // Ends with a slash for the manager and the support app; the log submission further down takes
  // it off again.
  std::string endpoint = fmt::format("https://127.0.0.1:{}/", port);
  auto manager = deviceauth::NewManager(station_dir, endpoint, std::move(mo));
  support::SupportAppOptions so;
  so.client.trust = httpclient::Trust::CustomCa(certs.ca.cert_pem);
  so.live_channel = false;  // the live figures below open their own
  auto app = support::NewSupportApp(station_dir, manager, endpoint, so);

  // The outbox with 100 items queued (an offline week of a busy clinic).
  auto& outbox = app->outbox();
  // The ids are 19-digit numbers counting up from one base. The set-error timing and the clean-up
  // rebuild the same ids from that base, so the three must change together.
  for (int i = 0; i < 100; ++i) {
    (void)outbox.Add({std::to_string(1'800'000'000'000'000'000LL + i),
                      "A message of an ordinary length, a sentence or two about what went "
                      "wrong on the invoice page this morning.",
                      {}, "2027-01-15T08:00:00Z", ""});
  }
  Print("outbox list, 100 items", Times(200, [&](int) { return outbox.List().has_value(); }),
        "target 5 ms");
  // These ids start from another base and cannot meet the hundred queued ones. Each call removes
  // what it added, so the next one again finds 100 items.
  Print("outbox add and remove of a 101st item", Times(200, [&](int i) {
          auto id = outbox.Add({std::to_string(1'900'000'000'000'000'000LL + i), "one more", {},
                                "2027-01-15T08:00:00Z", ""});
          // Remove gets the id that Add returned; a failed Add makes the call false and ends the
          // bench.
          return id && outbox.Remove(*id).has_value();
        }),
        "target 5 ms each: the figure is both");
  Print("outbox set error, 100 items",
        Times(200, [&](int i) { return outbox.SetError(std::to_string(1'800'000'000'000'000'000LL + i % 100), "refused").has_value(); }),
        "target 5 ms");
  // Empties the outbox, so that nothing queued is left when the send, history and chat timings
  // begin.
  for (int i = 0; i < 100; ++i) (void)outbox.Remove(std::to_string(1'800'000'000'000'000'000LL + i));

  // The service's send and history, as the station's client meets them over loopback.
  auto sends = Times(500, [&](int i) {
    // These sends also build the conversation that the next two timings read. The first meets an
    // empty conversation and the last one of 499 messages, so the figure covers its growth.
    return app->client()
        .SendMessage(Steady::now() + std::chrono::seconds(15),
                     fmt::format("message {} of the conversation", i), std::nullopt,
                     std::to_string(i))
        .has_value();
  });
  Print("service send, one message (client over loopback)", sends, "target p99 20 ms");
  auto histories = Times(50, [&](int) {
    auto h = app->client().GetHistory(Steady::now() + std::chrono::seconds(15));
    // Exactly 500 messages must come back. A lost send or a shortened answer ends the bench
    // instead of passing for a fast read.
    return h && h->messages && h->messages->size() == 500;
  });
  Print("service history, 500 messages (client over loopback)", histories, "target p99 20 ms");
  auto chats = Times(50, [&](int) { return app->GetSupportChat().has_value(); });
  Print("GetSupportChat, 500 messages over loopback", chats, "target 200 ms");

  // 50,000 log entries of the last hours in one file.
  auto log_dir = dir / "logs";
  (void)EnsureDir(log_dir, 0700);
  std::string lines;
  // Cut to whole seconds, so that the seconds in the format below print without a fraction.
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  for (int i = 0; i < 50'000; ++i) {
    // One entry a second, from 50,000 seconds ago (nearly 14 hours) up to one second ago. The
    // doubled braces are fmt's escape for the braces of the JSON object.
    lines += fmt::format(
        R"({{"time":"{:%Y-%m-%dT%H:%M:%S}Z","level":"info","component":"sync","msg":"round {} done","rows":{}}})",
        now - std::chrono::seconds(50'000 - i), i, i % 200);
    lines += '\n';
  }
  (void)WriteFileAtomic(log_dir / "app.log", lines, 0600);
  logviewer::SubmissionTarget target;
  target.credentials = [manager] { return manager->Credentials(); };
  target.server_url = endpoint.substr(0, endpoint.size() - 1);
  target.trust = so.client.trust;
  target.machine_id = [] { return Result<std::string>("bench-device"); };
  logviewer::LogsApp logs(std::move(target), log_dir);
  // The same file goes twice with nothing added between, and the accepted and duplicate counts
  // printed show how the service took the repeat.
  for (const char* which : {"first", "again"}) {
    auto start = Steady::now();
    auto sent = logs.SendLogsToServer();
    if (!sent) {
      std::fprintf(stderr, "%s\n", sent.error().message.c_str());
      return 1;
    }
    std::printf("log submission of 50,000 entries (%s): %.0f ms, %lld accepted, %lld duplicate\n",
                which, Ms(Steady::now() - start), static_cast<long long>(sent->accepted),
                static_cast<long long>(sent->duplicate));
  }

  // The live channel: a staff reply until its "support:event" reaches the station.
  bridge::EventEmitter emitter;
  EventLog seen;
  // Runs on whatever thread emits, hence the lock. It keeps the "data" part of a frame whatever
  // the event's name; the type is looked at later, when events are counted.
  emitter.SetSink([&](std::string frame) {
    Json j = Json::parse(frame, nullptr, false);
    std::lock_guard lock(seen.mu);
    seen.events.push_back(j["data"]);
    seen.cv.notify_all();
  });
  // The sink and the ready flag are in place before Startup receives the emitter, so that the
  // "connected" event awaited below has somewhere to go.
  emitter.SetReady(true);
  // A copy of the first app's options with the channel switched on. The second app shares the
  // station's folder and manager, and so its account.
  support::SupportAppOptions lo = so;
  lo.live_channel = true;
  auto live = support::NewSupportApp(station_dir, manager, endpoint, lo);
  live->Startup(&emitter);
  if (!seen.AwaitCount("connected", 1)) {
    std::fprintf(stderr, "the live channel did not open\n");
    return 1;
  }
  httpclient::Client staff;
  auto reply = [&](int i) {
    httpclient::Request req;
    req.method = "POST";
    req.url = httpclient::Url::Parse(fmt::format(
                  "https://127.0.0.1:{}/v1/staff/support/conversations/{}/messages", port,
                  account))
                  .value();
    req.headers = {{"Authorization", "Bearer " + staff_token},
                   {"Content-Type", "application/json"}};
    req.body = Json{{"body", fmt::format("reply {}", i)}}.dump();
    req.trust = httpclient::Trust::CustomCa(certs.ca.cert_pem);
    // Counted before the request goes out, because the event can arrive ahead of the HTTP answer.
    // With 7 messages seen so far the call waits for the eighth; one reply at a time keeps that
    // match sound.
    std::size_t before;
    {
      std::lock_guard lock(seen.mu);
      before = seen.Count("message");
    }
    // A refused request stops at the status check and does not sit through the 30-second wait.
    auto answer = staff.Send(req);
    return answer && answer->status == 200 && seen.AwaitCount("message", before + 1);
  };
  Print("staff reply to \"support:event\" over loopback", Times(200, reply),
        "target p99 500 ms");

  // A simulated day of the open channel: 3,456 pings (one every 25 s) at the bench's interval.
  long start_kib = ResidentKiB();
  std::vector<long> samples;
  // 3,456 pings at 10 ms make 34.56 seconds, just as 3,456 at 25 seconds make 24 hours.
  auto day = std::chrono::milliseconds(3'456 * kBenchPing.count());
  auto until = Steady::now() + day;
  while (Steady::now() < until) {
    // An eighth is 4.32 seconds, which gives eight samples before the end is reached.
    std::this_thread::sleep_for(day / 8);
    samples.push_back(ResidentKiB());
  }
  std::printf("resident memory over a simulated day of open channel (%lld pings every %lld ms): "
              "start %ld KiB, then",
              3'456LL, static_cast<long long>(kBenchPing.count()), start_kib);
  for (long kib : samples) std::printf(" %ld", kib);
  std::printf(" KiB; %zu connected, %zu disconnected (target: constant, one opening)\n",
              seen.Count("connected"), seen.Count("disconnected"));
  // Comes after the counts are printed, so closing the channel here cannot show among the
  // disconnects.
  live->Shutdown();

  (*service)->Stop();
  // The service's data lies under `dir`, so the service object goes before the folder does.
  service->reset();
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace

int main() { return Run(); }
