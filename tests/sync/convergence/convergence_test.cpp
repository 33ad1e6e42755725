// Two stations of one clinic and the real cloud service, all killed at random moments of
// their rounds while the stations edit the same records, must end with the same data and
// nothing lost: every row the same on both stations and at the service, every committed
// write still there at its version or a later one, every removal carried out everywhere,
// every conflict row one the rules call for, every conflict flag where an open conflict
// concerns its record, and every upload's image the same bytes on both stations.
//
// The stations are the station driver (station_driver.cpp), each a process of its own on
// its own file database, started again at once on its own data after each kill. The
// service is norvessa-cloud serve on loopback in this test's private network namespace.
// Once a run, B is put back to an older copy of its database and reconciled as after a
// local restore; what it wrote since that the service did not hold is lost by the restore
// itself and left out of the checks, its removals since that the service held are not.
// SYNC_SOAK_ROUNDS=N runs N rounds per station instead of the default. A failing run
// prints its seed (SYNC_SOAK_SEED=N replays the workload), the kills and the first
// differences.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cloud/store/testing/postgres_server.h"
#include "core/base/files.h"
#include "core/database/models/query.h"
#include "core/database/pool.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/timestamps.h"
#include "modules/sync/conflicts.h"
#include "tests/sync/convergence/journal.h"
#include "tests/sync/convergence/records.h"
#include "tests/sync/fault_proxy.h"
#include "tests/sync/harness.h"

extern char** environ;

namespace norvessa::testing {
namespace {

namespace fs = std::filesystem;
namespace conv = convergence;
using std::chrono::milliseconds;

constexpr std::int64_t kDefaultRounds = 300;
constexpr int kSettleRounds = 50;
constexpr int kStoppedForRestore = 3;  // the station driver's exit status
const char* const kPhases[] = {"prepare", "send", "settle"};

std::int64_t EnvNumber(const char* name, std::int64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::stoll(v) : fallback;
}

struct Process {
  int pid = -1;
  int out = -1;  // its phase lines (work) or its answers (settle)
  int in = -1;   // settle only
  std::string buffer;
};

class Runner {
 public:
  Runner(CloudService& service, CloudAccount account, fs::path root, std::uint64_t seed)
      : service_(service),
        account_(std::move(account)),
        root_(std::move(root)),
        seed_(seed),
        rng_(seed) {}

  fs::path Dir(int station) const { return root_ / (station == 0 ? "A" : "B"); }
  std::string Name(int target) const {
    return target == 0 ? "A" : target == 1 ? "B" : "the service";
  }
  const std::vector<std::string>& kills() const { return kills_; }
  int KillsOf(int target) const { return kill_counts_[target]; }

  // The stations reach the service through `url`, trusting `ca_file`; the check's own
  // reader goes to the service directly.
  void Route(std::string url, std::string ca_file) {
    url_ = std::move(url);
    ca_file_ = std::move(ca_file);
  }

  std::vector<std::string> DriverArgs(int station, const std::string& installation) const {
    const bool direct = station == 2 || url_.empty();
    return {
        "--dir",          (station < 2 ? Dir(station) : root_ / "check").string(),
        "--url",          direct ? "https://localhost:" + std::to_string(service_.port()) : url_,
        "--ca",           direct ? service_.ca_file().string() : ca_file_,
        "--account",      account_.id,
        "--key",          account_.api_key,
        "--installation", installation,
        "--cloud-key",    service_.public_key(),
        "--seed",         std::to_string(seed_),
        "--index",        std::to_string(station),
        "--clock-file",   ClockFile(station)};
  }
  std::string ClockFile(int station) const {
    return (root_ / fmt::format("clock-{}", station)).string();
  }
  // What the station's device clock is set back by in its round `round` of `rounds`: B's
  // runs 10 minutes behind (its requests still fresh) for a tenth of the run, later 20
  // minutes (refused) for a few rounds, and is right otherwise.
  static std::chrono::seconds ClockBehind(int station, std::int64_t round, std::int64_t rounds) {
    if (station != 1) return std::chrono::seconds(0);
    if (round >= rounds / 6 && round < rounds / 6 + rounds / 10) return std::chrono::minutes(10);
    // Four rounds only: the service locks an account's address out after ten refusals in a
    // minute, and these rounds run back to back, not 20 s apart and backing off.
    if (round >= rounds / 2 && round < rounds / 2 + 4) return std::chrono::minutes(20);
    return std::chrono::seconds(0);
  }
  void SetClock(int station, std::chrono::seconds behind) {
    if (behind == clock_set_[station]) return;
    clock_set_[station] = behind;
    const auto ms = std::chrono::duration_cast<milliseconds>(-behind).count();
    (void)WriteFileAtomic(ClockFile(station), std::to_string(ms), 0600);
  }
  // The skews the station measured in rounds whose clock was `behind`.
  const std::vector<double>& Skews(int station, std::chrono::seconds behind) {
    return skews_[{station, behind.count()}];
  }

  static std::string Installation(int station) {
    return station == 0 ? "inst-a" : station == 1 ? "inst-b" : "inst-check";
  }

  // The driver with `extra` arguments; its standard output on a pipe when `answers`, its
  // phase lines on fd 3 otherwise, its standard error appended to its folder's log.
  Result<Process> Spawn(int station, std::vector<std::string> extra, bool answers) {
    std::vector<std::string> argv_text = {NORVESSA_STATION_DRIVER};
    for (auto& a : DriverArgs(station, Installation(station))) argv_text.push_back(a);
    for (auto& a : extra) argv_text.push_back(a);
    int out[2], in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) return Failf("pipe failed");
    if (answers && ::pipe2(in, O_CLOEXEC) != 0) return Failf("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const fs::path log = (station < 2 ? Dir(station) : root_ / "check").string() + ".log";
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (answers) {
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, out[1], 3);
      argv_text.push_back("--phase-fd");
      argv_text.push_back("3");
    }
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    Process p;
    int rc = posix_spawn(&p.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (answers) ::close(in[0]);
    if (rc != 0) return Failf("failed to start the station driver: {}", std::strerror(rc));
    p.out = out[0];
    p.in = in[1];
    return p;
  }

  static int Wait(Process& p) {
    int status = 0;
    if (p.pid > 0) ::waitpid(p.pid, &status, 0);
    if (p.out >= 0) ::close(p.out);
    if (p.in >= 0) ::close(p.in);
    p = Process{};
    return status;
  }

  // The service's clock kept at the stations' time (it stands still between moves).
  void FollowClock() {
    auto behind = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now() - service_.Now());
    if (behind.count() >= 1) (void)service_.MoveClock(behind);
  }

  // Both stations' rounds with the workload, the killer aiming at announced phases.
  Status Work(std::int64_t rounds) {
    std::vector<std::string> extra = {"--rounds", std::to_string(rounds)};
    Process stations[2];
    // B's older copy: taken well after the clock rounds, put back some rounds later.
    std::vector<std::string> extra_b = extra;
    if (rounds >= 40) {
      copy_at_ = rounds * 2 / 3;
      stop_at_ = copy_at_ + std::max<std::int64_t>(5, rounds / 20);
      extra_b.insert(extra_b.end(), {"--copy-at", std::to_string(copy_at_), "--stop-at",
                                     std::to_string(stop_at_)});
    }
    auto extra_of = [&](int s) { return s == 1 ? extra_b : extra; };
    bool finished[2] = {false, false};
    for (int s = 0; s < 2; ++s) {
      NV_ASSIGN_OR_RETURN(stations[s], Spawn(s, extra_of(s), false));
    }
    std::int64_t done_seen = 0, arm_at = 3 + static_cast<std::int64_t>(rng_() % 8);
    int next_target = static_cast<int>(rng_() % 3);
    int watched = 0;
    std::string aim;
    auto started = std::chrono::steady_clock::now();
    while (!finished[0] || !finished[1]) {
      if (std::chrono::steady_clock::now() - started > std::chrono::minutes(30)) {
        return Failf("the work phase did not end");
      }
      FollowClock();
      pollfd fds[2];
      for (int s = 0; s < 2; ++s) fds[s] = {stations[s].out, POLLIN, 0};
      ::poll(fds, 2, 100);
      for (int s = 0; s < 2; ++s) {
        if (finished[s]) continue;
        char buf[4096];
        bool ended = false;
        if (fds[s].revents & (POLLIN | POLLHUP)) {
          ssize_t n = ::read(stations[s].out, buf, sizeof buf);
          if (n <= 0)
            ended = true;
          else
            stations[s].buffer.append(buf, static_cast<std::size_t>(n));
        }
        std::size_t nl;
        while ((nl = stations[s].buffer.find('\n')) != std::string::npos) {
          std::string line = stations[s].buffer.substr(0, nl);
          stations[s].buffer.erase(0, nl + 1);
          std::istringstream fields(line);
          std::string phase;
          std::int64_t round = 0;
          fields >> phase >> round;
          if (phase == "skew") {
            double skew = 0;
            fields >> skew;
            skews_[{s, ClockBehind(s, round, rounds).count()}].push_back(skew);
            SetClock(s, ClockBehind(s, round + 1, rounds));
            continue;
          }
          if (phase == "done") ++done_seen;
          if (aim.empty() && done_seen >= arm_at) {
            aim = kPhases[rng_() % 3];
            watched = next_target < 2 ? next_target : static_cast<int>(rng_() % 2);
          }
          if (aim.empty() || s != watched || phase != aim) continue;
          std::this_thread::sleep_for(milliseconds(rng_() % 51));
          const int target = next_target;
          kills_.push_back(
              fmt::format("{} at {}'s round {} {}", Name(target), Name(s), round, aim));
          ++kill_counts_[target];
          if (target < 2) {
            ::kill(stations[target].pid, SIGKILL);
            Wait(stations[target]);
            NV_ASSIGN_OR_RETURN(stations[target], Spawn(target, extra_of(target), false));
          } else {
            NV_RETURN_IF_ERROR(service_.Kill());
            NV_RETURN_IF_ERROR(service_.Restart());
          }
          aim.clear();
          next_target = (next_target + 1) % 3;
          arm_at = done_seen + 2 + static_cast<std::int64_t>(rng_() % 10);
          if (target == s) break;  // its buffer went with it
        }
        if (ended) {
          int status = Wait(stations[s]);
          if (s == 1 && WIFEXITED(status) && WEXITSTATUS(status) == kStoppedForRestore) {
            NV_RETURN_IF_ERROR(RestoreOlderCopy());
            NV_ASSIGN_OR_RETURN(stations[s], Spawn(s, extra_of(s), false));
            continue;
          }
          if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return Failf("station {} ended with status {}; see {}.log", Name(s), status,
                         Dir(s).string());
          }
          finished[s] = true;
        }
      }
    }
    return Ok();
  }

  // Rounds without writes until both stations have had two quiet rounds in a row with
  // nothing held or quarantined; how many rounds each took.
  Result<int> Settle() {
    for (int s = 0; s < 2; ++s) SetClock(s, std::chrono::seconds(0));
    Process stations[2];
    for (int s = 0; s < 2; ++s) {
      NV_ASSIGN_OR_RETURN(stations[s], Spawn(s, {"--settle"}, true));
    }
    int quiet[2] = {0, 0};
    int rounds = 0;
    for (; rounds < kSettleRounds && (quiet[0] < 2 || quiet[1] < 2); ++rounds) {
      for (int s = 0; s < 2; ++s) {
        FollowClock();
        (void)!::write(stations[s].in, "round\n", 6);
        std::string& buffer = stations[s].buffer;
        while (buffer.find('\n') == std::string::npos) {
          char buf[512];
          ssize_t n = ::read(stations[s].out, buf, sizeof buf);
          if (n <= 0) return Failf("station {} stopped while settling", Name(s));
          buffer.append(buf, static_cast<std::size_t>(n));
        }
        std::string line = buffer.substr(0, buffer.find('\n'));
        buffer.erase(0, buffer.find('\n') + 1);
        quiet[s] = line == "quiet 1 held 0 quarantined 0" ? quiet[s] + 1 : 0;
        last_settle_[s] = line;
      }
    }
    for (auto& p : stations) {
      ::close(p.in);
      p.in = -1;
      Wait(p);
    }
    if (quiet[0] < 2 || quiet[1] < 2) {
      return Failf("not settled after {} rounds: A \"{}\", B \"{}\"", rounds, last_settle_[0],
                   last_settle_[1]);
    }
    return rounds;
  }

  // B stopped for its restore: its writes since the copy that the service does not hold
  // are marked lost by the restore, then the copy goes back over its database, to be
  // reconciled when it starts.
  Status RestoreOlderCopy();
  std::int64_t lost_by_restore() const { return lost_by_restore_; }

  Result<std::string> Dump(int station) {
    const fs::path file = root_ / fmt::format("dump-{}.tsv", Installation(station));
    Process p;
    NV_ASSIGN_OR_RETURN(
        p, Spawn(station, {station < 2 ? "--dump" : "--dump-cloud", file.string()}, true));
    int status = Wait(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return Failf("the dump of {} failed", Installation(station));
    }
    return file.string();
  }

 private:
  CloudService& service_;
  CloudAccount account_;
  fs::path root_;
  std::uint64_t seed_;
  std::mt19937_64 rng_;
  std::vector<std::string> kills_;
  int kill_counts_[3] = {0, 0, 0};
  std::string last_settle_[2];
  std::string url_, ca_file_;
  std::chrono::seconds clock_set_[2] = {};
  std::int64_t copy_at_ = 0, stop_at_ = 0, lost_by_restore_ = 0;
  std::map<std::pair<int, std::int64_t>, std::vector<double>> skews_;
};

// One batch answer in fifty, within a window of requests, made into garbage the answer check
// must refuse whole: a cut body, a member of the wrong type, a pulled row without its id.
class Garbler {
 public:
  static constexpr int kFirst = 40, kRequests = 200, kEvery = 50;
  void operator()(int n, const ht::Received& r, HttpAnswer& answer) {
    if (!r.target.starts_with("/v1/clinics/sync/batch") || answer.status != 200) return;
    if (n < kFirst || n >= kFirst + kRequests || n % kEvery != kEvery - 1) return;
    const int how = garbled_++ % 3;
    if (how == 0) {
      answer.body.resize(answer.body.size() / 2);
      return;
    }
    Json body = Json::parse(answer.body, nullptr, false);
    if (!body.is_object()) return;
    bool done = false;
    if (how == 2 && body.contains("pull")) {
      for (auto& [key, kind] : body["pull"].items()) {
        for (auto& [rows_key, rows] : kind.items()) {
          if (!done && rows.is_array() && !rows.empty() && rows[0].is_object()) {
            rows[0].erase("id");
            done = true;
          }
        }
      }
    }
    if (!done) body["pull"] = 42;
    answer.body = body.dump();
  }
  int garbled() const { return garbled_; }

 private:
  std::atomic<int> garbled_{0};
};

// ---- the checks ----

// A side's records: by entity type and record key, and by entity type and id.
struct Records {
  std::map<std::pair<std::string, std::string>, Json> by_key;
  std::map<std::pair<std::string, std::string>, Json> by_id;
  std::vector<std::string> unconvertible;
  std::vector<std::string> duplicates;  // two records of one natural key
};

Records ReadDump(const std::string& file) {
  Records out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    auto a = line.find('\t'), b = line.find('\t', a + 1);
    std::string type = line.substr(0, a), key = line.substr(a + 1, b - a - 1);
    std::string body = line.substr(b + 1);
    if (body == "unconvertible") {
      out.unconvertible.push_back(type + " " + key);
      continue;
    }
    Json record = Json::parse(body, nullptr, false);
    out.by_id[{type, record.value("id", "")}] = record;
    if (out.by_key.contains({type, key})) out.duplicates.push_back(type + " " + key);
    out.by_key[{type, key}] = std::move(record);
  }
  // A removal of a link whose id is made from its content is withdrawn once the link is made
  // again after it: the service drops the record then, while each station keeps the one it
  // has, and both carry it out only on a link made before it. Such records say nothing.
  for (auto it = out.by_key.begin(); it != out.by_key.end();) {
    const Json& r = it->second;
    const std::string entity = r.value("entityType", "");
    bool withdrawn = false;
    if (it->first.first == "sync_deletions") {
      auto link = out.by_id.find({entity, r.value("entityId", "")});
      withdrawn =
          link != out.by_id.end() && link->second.value("createdAt", "") > r.value("deletedAt", "");
    }
    if (withdrawn) {
      out.by_id.erase({it->first.first, r.value("id", "")});
      it = out.by_key.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

const sync::wire::Kind* KindOfType(const std::string& entity_type) {
  for (const auto& k : sync::wire::kKinds) {
    if (k.entity_type == entity_type) return &k;
  }
  return nullptr;
}

// Check (1): the differences between two sides, at most `limit` of them.
std::vector<std::string> Differences(const Records& a, const std::string& a_name, const Records& b,
                                     const std::string& b_name, std::size_t limit) {
  std::vector<std::string> out;
  auto note = [&](std::string text) {
    if (out.size() < limit) out.push_back(std::move(text));
  };
  for (const auto& [key, record] : a.by_key) {
    const sync::wire::Kind* kind = KindOfType(key.first);
    auto it = b.by_key.find(key);
    if (it == b.by_key.end()) {
      note(fmt::format("{} {}: on {} only: {}", key.first, key.second, a_name, record.dump()));
    } else if (kind != nullptr && !conv::ComparedByNaturalKey(*kind) &&
               !sync::SameCopy(*kind, record, it->second)) {
      note(fmt::format("{} {}: {} {} / {} {}", key.first, key.second, a_name, record.dump(), b_name,
                       it->second.dump()));
    }
  }
  for (const auto& [key, record] : b.by_key) {
    if (!a.by_key.contains(key)) {
      note(fmt::format("{} {}: on {} only: {}", key.first, key.second, b_name, record.dump()));
    }
  }
  return out;
}

std::string TimeOf(const sync::wire::Kind& kind, const Json& record) {
  auto t = helpers::NormalizeISOTimestamp(record.value(std::string(kind.time_key), ""));
  return t ? *t : std::string();
}

// Each station's image of every upload row (its bytes' SHA-256, beside its dump), read as
// "uuid<TAB>hash".
std::map<std::string, std::string> ReadImages(const std::string& file) {
  std::map<std::string, std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

// Every live upload row's image on both stations, and the same bytes on each.
std::vector<std::string> ImageDifferences(const Records& live, const std::string& a_file,
                                          const std::string& b_file, std::size_t limit,
                                          std::size_t* compared) {
  const auto a = ReadImages(a_file), b = ReadImages(b_file);
  std::vector<std::string> out;
  for (const auto& [key, record] : live.by_id) {
    if (key.first != "uploads" || out.size() >= limit) continue;
    ++*compared;
    auto on_a = a.find(key.second), on_b = b.find(key.second);
    const std::string ha = on_a == a.end() ? "no image" : on_a->second;
    const std::string hb = on_b == b.end() ? "no image" : on_b->second;
    if (ha.size() != 64 || ha != hb) {
      out.push_back(fmt::format("upload {}: image on A {} / on B {}", key.second, ha, hb));
    }
  }
  return out;
}

// Check (2): each journalled write is there at its version or a later one (or removed by
// a later removal of either station); each journalled removal is carried out, unless the
// record was made again after it.
std::vector<std::string> Lost(const Records& final_records,
                              const std::vector<conv::JournalEntry>& journal,
                              const std::vector<conv::JournalEntry>& all, std::size_t limit) {
  std::vector<std::string> out;
  auto later = [&](char tag, const conv::JournalEntry& e) {
    for (const auto& o : all) {
      if (o.tag == tag && o.entity_type == e.entity_type && o.id == e.id && o.time >= e.time) {
        return true;
      }
    }
    return false;
  };
  // A link's write names its pair beside its uuid ("<uuid>@<pair>"): the pair is the
  // record, kept under whichever of its links was made last.
  std::map<std::string, std::string> pair_of;
  for (const auto& o : all) {
    if (auto at = o.id.find('@'); o.tag == 'W' && at != std::string::npos) {
      pair_of[o.id.substr(0, at)] = o.id.substr(at + 1);
    }
  }
  for (const auto& e : journal) {
    if (out.size() >= limit) break;
    const sync::wire::Kind* kind = KindOfType(e.entity_type);
    if (kind == nullptr) continue;
    if (auto at = e.id.find('@'); e.tag == 'W' && at != std::string::npos) {
      const std::string pair = e.id.substr(at + 1);
      if (final_records.by_key.contains({e.entity_type, pair})) continue;
      bool removed = false;
      for (const auto& o : all) {
        auto p = pair_of.find(o.id);
        removed |= o.tag == 'D' && o.entity_type == e.entity_type && o.time >= e.time &&
                   p != pair_of.end() && p->second == pair;
      }
      if (!removed) {
        out.push_back(
            fmt::format("lost: {} {} made at {} (round {})", e.entity_type, e.id, e.time, e.round));
      }
      continue;
    }
    auto it = final_records.by_id.find({e.entity_type, e.id});
    if (e.tag == 'W') {
      // A link's time is when its first copy was made: the pair is there or it is not.
      if (it != final_records.by_id.end() &&
          (conv::ComparedByNaturalKey(*kind) || TimeOf(*kind, it->second) >= e.time)) {
        continue;
      }
      if (later('D', e)) continue;
      out.push_back(fmt::format("lost: {} {} at {} (round {}); now {}", e.entity_type, e.id, e.time,
                                e.round,
                                it == final_records.by_id.end() ? "absent" : it->second.dump()));
    } else if (e.tag == 'D') {
      if (it == final_records.by_id.end()) continue;
      bool made_again = false;
      for (const auto& o : all) {
        if (o.tag == 'W' && o.entity_type == e.entity_type && o.id == e.id && o.time > e.time) {
          made_again = true;
        }
      }
      if (made_again) continue;
      out.push_back(fmt::format("not removed: {} {} removed at {} (round {})", e.entity_type, e.id,
                                e.time, e.round));
    }
  }
  return out;
}

// Whether the service holds the journalled write `e` (or a later version of its record, or
// its removal).
bool ServiceHolds(const Records& service, const conv::JournalEntry& e) {
  const sync::wire::Kind* kind = KindOfType(e.entity_type);
  if (kind == nullptr) return true;
  auto removed = [&](const std::string& id, const std::string& since) {
    for (const auto& [key, r] : service.by_key) {
      if (key.first == "sync_deletions" && r.value("entityType", "") == e.entity_type &&
          r.value("entityId", "") == id && r.value("deletedAt", "") >= since) {
        return true;
      }
    }
    return false;
  };
  if (auto at = e.id.find('@'); e.tag == 'W' && at != std::string::npos) {
    return service.by_key.contains({e.entity_type, e.id.substr(at + 1)}) ||
           removed(e.id.substr(0, at), e.time);
  }
  if (e.tag == 'D') return removed(e.id, e.time);
  auto it = service.by_id.find({e.entity_type, e.id});
  if (it != service.by_id.end()) {
    return conv::ComparedByNaturalKey(*kind) || TimeOf(*kind, it->second) >= e.time;
  }
  return removed(e.id, e.time);
}

Status Runner::RestoreOlderCopy() {
  const fs::path dir = Dir(1);
  const std::string journal_file = (dir / "journal").string();
  NV_ASSIGN_OR_RETURN(std::string dump, Dump(2));
  const Records service = ReadDump(dump);
  const auto journal = conv::ReadJournal(journal_file);
  std::int64_t copied = -1, finished = 0;
  for (const auto& e : journal) {
    if (e.tag == 'C') copied = e.round;
    if (e.tag == 'R') finished = std::max(finished, e.round);
  }
  if (copied < 0) return Failf("B stopped for its restore without a copy");
  conv::JournalWriter out(journal_file);
  for (const auto& e : journal) {
    if ((e.tag == 'W' || e.tag == 'D') && e.round >= copied && !ServiceHolds(service, e)) {
      out.Line(fmt::format("L {} {} {} {}", e.round, e.entity_type, e.id, e.time));
      ++lost_by_restore_;
    }
  }
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(dir / (std::string("app.db") + suffix));
  std::error_code ec;
  fs::copy_file(dir / "copy.db", dir / "app.db", fs::copy_options::overwrite_existing, ec);
  if (ec) return Failf("putting B's copy back failed: {}", ec.message());
  NV_RETURN_IF_ERROR(WriteFileAtomic(dir / "reconcile", "1", 0600));
  out.Line(fmt::format("S {}", finished + 1));
  return Ok();
}

// A journal as the checks read it after B's restore: the writes the restore lost (marked
// "L") left out, and the clashes of B's rounds from its copy to its stop, whose conflict rows
// went with the database the copy replaced.
std::vector<conv::JournalEntry> AfterRestore(const std::vector<conv::JournalEntry>& journal) {
  std::set<std::tuple<std::string, std::string, std::string>> lost;
  std::int64_t copied = -1, stopped = -1;
  for (const auto& e : journal) {
    if (e.tag == 'L') lost.insert({e.entity_type, e.id, e.time});
    if (e.tag == 'C') copied = e.round;
    if (e.tag == 'S') stopped = e.round;
  }
  std::vector<conv::JournalEntry> out;
  for (const auto& e : journal) {
    if ((e.tag == 'W' || e.tag == 'D') && lost.contains({e.entity_type, e.id, e.time})) continue;
    if (e.tag == 'X' && copied >= 0 && stopped >= 0 && e.round >= copied && e.round < stopped) {
      continue;
    }
    out.push_back(e);
  }
  return out;
}

struct ConflictRow {
  std::string EntityType, EntityUuid, KeptSource, DiscardedData;
  static constexpr std::array<std::string_view, 4> kColumns{"entity_type", "entity_uuid",
                                                            "kept_source", "discarded_data"};
  auto Fields() { return models::Tie(EntityType, EntityUuid, KeptSource, DiscardedData); }
};

Result<std::unique_ptr<database::Pool>> OpenStation(const fs::path& dir) {
  database::PoolOptions options;
  options.open_string =
      database::testing::PlainOpenString(dir / "app.db", database::testing::MainPoolParameters());
  options.max_connections = 1;
  return database::Pool::Open(std::move(options));
}

std::string ConflictKey(std::string_view type, std::string_view id, std::string_view kept,
                        std::string_view discarded) {
  Json d = Json::parse(discarded, nullptr, false);
  return fmt::format("{} {} {} {}", type, id, kept, d.dump());
}

// Check (3) on one station: every conflict row was expected from the answers its rounds
// received, none twice, and every clash of a round that ran to its end has its row.
Result<std::vector<std::string>> WrongConflicts(database::Pool& pool,
                                                const std::vector<conv::JournalEntry>& journal,
                                                std::int64_t* logged, std::size_t limit) {
  std::map<std::string, bool> expected;  // key -> its round ran to its end
  std::set<std::int64_t> finished;
  for (const auto& e : journal) {
    if (e.tag == 'R') finished.insert(e.round);
  }
  for (const auto& e : journal) {
    if (e.tag != 'X') continue;
    expected[ConflictKey(e.entity_type, e.id, e.kept, e.discarded)] |= finished.contains(e.round);
  }
  NV_ASSIGN_OR_RETURN(
      auto rows, models::QueryMany<ConflictRow>(pool,
                                                "SELECT entity_type, entity_uuid, kept_source, "
                                                "discarded_data FROM sync_conflicts ORDER BY id"));
  *logged = static_cast<std::int64_t>(rows.size());
  std::map<std::string, int> seen;
  std::vector<std::string> out;
  for (const auto& r : rows) {
    const std::string key = ConflictKey(r.EntityType, r.EntityUuid, r.KeptSource, r.DiscardedData);
    if (++seen[key] == 2 && out.size() < limit) out.push_back("conflict logged twice: " + key);
    if (!expected.contains(key) && out.size() < limit)
      out.push_back("conflict not called for: " + key);
  }
  for (const auto& [key, required] : expected) {
    if (required && !seen.contains(key) && out.size() < limit) {
      out.push_back("conflict missing: " + key);
    }
  }
  return out;
}

// Check (4): a record's flag is set exactly when an open conflict concerns it.
Result<std::vector<std::string>> WrongFlags(database::Pool& pool) {
  NV_ASSIGN_OR_RETURN(
      auto patients,
      models::QueryMany<std::string>(
          pool,
          "SELECT uuid || ' flag ' || has_unresolved_conflict FROM patients p WHERE "
          "has_unresolved_conflict != EXISTS (SELECT 1 FROM sync_conflicts c WHERE "
          "c.resolved_at IS NULL AND ((c.entity_type = 'patients' AND c.entity_uuid = p.uuid) "
          "OR (c.entity_type = 'consultations' AND c.entity_uuid IN (SELECT uuid FROM "
          "consultations WHERE patient_uuid = p.uuid))))"));
  NV_ASSIGN_OR_RETURN(
      auto appointments,
      models::QueryMany<std::string>(
          pool,
          "SELECT uuid || ' flag ' || has_unresolved_conflict FROM appointments a WHERE "
          "has_unresolved_conflict != EXISTS (SELECT 1 FROM sync_conflicts c WHERE "
          "c.resolved_at IS NULL AND c.entity_type = 'appointments' AND c.entity_uuid = a.uuid)"));
  NV_ASSIGN_OR_RETURN(
      auto payments,
      models::QueryMany<std::string>(
          pool,
          "SELECT uuid || ' flag ' || has_unresolved_conflict FROM payments p WHERE "
          "has_unresolved_conflict != EXISTS (SELECT 1 FROM sync_conflicts c WHERE "
          "c.resolved_at IS NULL AND ((c.entity_type = 'payments' AND c.entity_uuid = p.uuid) "
          "OR (c.entity_type = 'payment_transactions' AND c.entity_uuid IN (SELECT uuid FROM "
          "payment_transactions WHERE payment_uuid = p.uuid))))"));
  std::vector<std::string> out;
  for (auto& p : patients) out.push_back("patient " + p);
  for (auto& a : appointments) out.push_back("appointment " + a);
  for (auto& p : payments) out.push_back("payment " + p);
  return out;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  " + l + "\n";
  return out;
}

class SyncConvergenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
  }

  void RunAgainst(CloudService::Options options) {
    const auto seed = static_cast<std::uint64_t>(
        EnvNumber("SYNC_SOAK_SEED",
                  std::chrono::system_clock::now().time_since_epoch().count() % 1000000007));
    const std::int64_t rounds = EnvNumber("SYNC_SOAK_ROUNDS", kDefaultRounds);
    auto service = CloudService::Start(std::move(options));
    ASSERT_TRUE(service) << service.error().message;
    auto account = (*service)->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    auto root = MakePrivateTempDir("nv-convergence");
    ASSERT_TRUE(root);
    Runner runner(**service, *account, *root, seed);
    Garbler garbler;
    FaultProxy proxy(**service, [&](int n, const ht::Received& r, HttpAnswer& answer) {
      garbler(n, r, answer);
    });
    const std::string proxy_ca = (*root / "proxy-ca.pem").string();
    ASSERT_TRUE(WriteFileAtomic(proxy_ca, proxy.ca_pem(), 0600));
    runner.Route(proxy.Url(), proxy_ca);
    std::string replay =
        fmt::format("seed {} (SYNC_SOAK_SEED={} SYNC_SOAK_ROUNDS={})", seed, seed, rounds);
    auto kills = [&] {
      return fmt::format("{} kills:\n{}", runner.kills().size(), Lines(runner.kills()));
    };

    auto worked = runner.Work(rounds);
    ASSERT_TRUE(worked) << replay << ": " << worked.error().message << "\n" << kills();
    // Every garbled answer was refused whole by the answer check, before anything settled.
    EXPECT_GE(garbler.garbled(), 1) << replay;
    std::size_t refused = 0;
    for (int st = 0; st < 2; ++st) {
      std::ifstream log(runner.Dir(st).string() + ".log");
      for (std::string line; std::getline(log, line);) {
        refused += line.find("sync: batch request failed") != std::string::npos &&
                   line.find("connect") == std::string::npos &&
                   line.find("returned HTTP 502") == std::string::npos;
      }
    }
    // B's clock 10 minutes behind: its requests went through and it measured the skew; 20
    // minutes behind: refused, the skew recorded from the refusal all the same.
    std::size_t clock_refusals = 0;
    {
      std::ifstream log(runner.Dir(1).string() + ".log");
      for (std::string line; std::getline(log, line);) {
        clock_refusals += line.find("device clock is off by") != std::string::npos;
      }
    }
    auto near = [](const std::vector<double>& skews, double want) {
      return std::count_if(skews.begin(), skews.end(),
                           [&](double v) { return std::abs(v - want) < 5; });
    };
    if (rounds >= 60) {
      EXPECT_GT(near(runner.Skews(1, std::chrono::minutes(10)), -600), 0) << replay;
      EXPECT_GT(near(runner.Skews(1, std::chrono::minutes(20)), -1200), 0) << replay;
      EXPECT_GT(clock_refusals, 0u) << replay;
    }
    auto settled = runner.Settle();
    ASSERT_TRUE(settled) << replay << ": " << settled.error().message << "\n" << kills();

    std::map<int, Records> sides;
    std::string dumps[3];
    for (int s = 0; s < 3; ++s) {
      auto file = runner.Dump(s);
      ASSERT_TRUE(file) << replay << ": " << file.error().message;
      sides[s] = ReadDump(*file);
      dumps[s] = *file;
    }
    std::vector<std::string> failures;
    for (int s = 0; s < 3; ++s) {
      for (const auto& u : sides[s].unconvertible) {
        failures.push_back(runner.Name(s) + ": unconvertible: " + u);
      }
      for (const auto& d : sides[s].duplicates) {
        failures.push_back(runner.Name(s) + ": two records of one pair: " + d);
      }
    }
    for (auto& d : Differences(sides[0], "A", sides[1], "B", 10)) failures.push_back(d);
    std::size_t images = 0;
    for (auto& d :
         ImageDifferences(sides[0], dumps[0] + ".images", dumps[1] + ".images", 10, &images)) {
      failures.push_back(d);
    }
    for (auto& d : Differences(sides[0], "A", sides[2], "the service", 10)) failures.push_back(d);

    std::vector<conv::JournalEntry> journals[2], all;
    for (int s = 0; s < 2; ++s) {
      journals[s] = AfterRestore(conv::ReadJournal((runner.Dir(s) / "journal").string()));
      all.insert(all.end(), journals[s].begin(), journals[s].end());
    }
    std::int64_t logged[2] = {0, 0};
    for (int s = 0; s < 2; ++s) {
      for (auto& l : Lost(sides[s], journals[s], all, 10)) failures.push_back(l);
      for (auto& l : Lost(sides[s], journals[1 - s], all, 10)) failures.push_back(l);
      auto pool = OpenStation(runner.Dir(s));
      ASSERT_TRUE(pool) << pool.error().message;
      auto wrong = WrongConflicts(**pool, journals[s], &logged[s], 10);
      ASSERT_TRUE(wrong) << wrong.error().message;
      for (auto& w : *wrong) failures.push_back(runner.Name(s) + ": " + w);
      auto flags = WrongFlags(**pool);
      ASSERT_TRUE(flags) << flags.error().message;
      for (auto& f : *flags) failures.push_back(runner.Name(s) + ": " + f);
    }
    EXPECT_TRUE(failures.empty()) << replay << "\n"
                                  << kills() << "first differences:\n"
                                  << Lines(failures);
    // At least ten kills of each in a run of the default length; a shorter one, in proportion.
    const int least = static_cast<int>(std::min<std::int64_t>(10, rounds / 30));
    for (int t = 0; t < 3; ++t) {
      EXPECT_GE(runner.KillsOf(t), least) << runner.Name(t) << "\n" << kills();
    }
    std::size_t writes = 0;
    std::map<std::string, int> by_kind;
    for (const auto& e : all) {
      writes += e.tag == 'W' || e.tag == 'D';
      if (e.tag == 'W' || e.tag == 'D') ++by_kind[e.entity_type];
    }
    std::string kinds_written;
    for (const auto& [type, n] : by_kind) kinds_written += fmt::format(" {} {}", type, n);
    // B's restore ran, and its removals between the copy and its stop that the service held
    // (carried out on B again, check (2)) are counted.
    std::int64_t copied = -1, stopped = -1, removals_after_copy = 0;
    for (const auto& e : journals[1]) {
      if (e.tag == 'C') copied = e.round;
      if (e.tag == 'S') stopped = e.round;
    }
    for (const auto& e : journals[1]) {
      removals_after_copy += e.tag == 'D' && copied >= 0 && e.round >= copied && e.round < stopped;
    }
    if (rounds >= 40) {
      EXPECT_GE(copied, 0) << replay << ": B took no copy";
      EXPECT_GT(stopped, copied) << replay << ": B's copy was not put back";
    }
    std::cout << fmt::format(
        "convergence: {}; {} rounds per station, {} writes ({}), {} kills (A {}, B {}, service {}), "
        "conflicts logged A {} B {}, {} answers garbled, {} refused, {} refused for B's clock, "
        "B's copy at round {} put back at {} ({} writes lost by it, {} removals kept), "
        "settled in {} rounds, {} upload images compared\n",
        replay, rounds, writes, kinds_written.substr(1), runner.kills().size(), runner.KillsOf(0), runner.KillsOf(1),
        runner.KillsOf(2), logged[0], logged[1], garbler.garbled(), refused, clock_refusals,
        copied, stopped, runner.lost_by_restore(), removals_after_copy, *settled, images);
    if (!HasFailure()) fs::remove_all(*root);
  }
};

TEST_F(SyncConvergenceTest, TwoStationsAndTheServiceKilledMidRoundConvergeOnSqlite) {
  RunAgainst(CloudService::Options{});
}

// The same run with the service on a PostgreSQL store (the server the test starts).
TEST_F(SyncConvergenceTest, TwoStationsAndTheServiceKilledMidRoundConvergeOnPostgres) {
  auto server = cloud::testing::PostgresServer::Start();
  if (!server && cloud::testing::PostgresMaySkip()) GTEST_SKIP() << server.error().message;
  ASSERT_TRUE(server) << server.error().message;
  auto uri = (*server)->CreateDatabase();
  ASSERT_TRUE(uri) << uri.error().message;
  CloudService::Options options;
  options.store_url = *uri;
  RunAgainst(std::move(options));
}

}  // namespace
}  // namespace norvessa::testing
