/*
 * Announces one service on the local network and finds services that others announce, both over
 * multicast DNS. A Responder turns its record into a Zone, opens the shared socket and hands both
 * to a State, whose I/O thread then answers queries. Start sends before that thread begins and
 * Stop after it has been joined, so the State needs no lock of its own. Browse works on the
 * calling thread: it sends queries, feeds decoded packets to a BrowseSession and returns when its
 * window closes. The session collects records in any order and joins them into entries by name.
 */
#include "modules/network/mdns/mdns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <thread>

#include "core/base/log.h"
#include "modules/network/mdns/dns.h"

namespace norvessa::network::mdns {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

// RFC 6762 section 10: records naming a host live two minutes, the others 75 minutes.
constexpr uint32_t kHostTtl = 120;
constexpr uint32_t kOtherTtl = 4500;
// Answers to a legacy (non-5353) querier carry at most this TTL (RFC 6762 section 6.7).
constexpr uint32_t kLegacyTtl = 10;
constexpr auto kAnnounceInterval = std::chrono::seconds(1);
// A record is multicast at most once a second (RFC 6762 section 6).
constexpr auto kMulticastRecordInterval = std::chrono::seconds(1);
// Caps each of the session's record maps, so replies with ever new names cannot grow them without
// limit.
constexpr size_t kMaxKnownRecords = 256;
constexpr size_t kMaxFollowUps = 8;

udp::endpoint GroupEndpoint() {
  return {asio::ip::make_address_v4(std::string(kMulticastAddress)), kMulticastPort};
}

std::string StripDot(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return std::string(name);
}

// Makes map keys that agree with NameEquals: only A to Z change.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string DottedAddress(const std::array<uint8_t, 4>& a) {
  return fmt::format("{}.{}.{}.{}", a[0], a[1], a[2], a[3]);
}

Error SocketError(std::string_view what, const boost::system::error_code& ec) {
  return MakeError(fmt::format("{}: {}", what, ec.message()), ErrorKind::kOther, ec.value());
}

// Reads errno, so it must be called directly after the failing call, before anything else can
// overwrite it.
Error ErrnoSocketError(std::string_view what) { return ErrnoError(what, errno); }

// A UDP socket on port 5353 shared with other responders, joined to the group on the
// chosen interface and sending there.
Status OpenMulticastSocket(udp::socket& socket, const SocketOptions& options) {
  ip_mreqn mreq{};
  if (inet_pton(AF_INET, std::string(kMulticastAddress).c_str(), &mreq.imr_multiaddr) != 1) {
    return Failf("bad multicast group");
  }
  mreq.imr_address.s_addr = htonl(INADDR_ANY);
  if (options.interface_index != 0) {
    mreq.imr_ifindex = static_cast<int>(options.interface_index);
  } else if (!options.interface_address.empty()) {
    if (inet_pton(AF_INET, options.interface_address.c_str(), &mreq.imr_address) != 1) {
      return Fail(MakeError("interface address is not IPv4: " + options.interface_address,
                            ErrorKind::kInvalidInput));
    }
  }

  boost::system::error_code ec;
  socket.open(udp::v4(), ec);
  if (ec) return Fail(SocketError("failed to open mDNS socket", ec));
  socket.set_option(asio::socket_base::reuse_address(true), ec);
  if (ec) return Fail(SocketError("failed to share the mDNS port", ec));
  const int fd = socket.native_handle();
  const int one = 1;
  const int zero = 0;
  // Both sharing options must be set before the bind, which can otherwise fail when another
  // responder already holds port 5353.
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0) {
    return Fail(ErrnoSocketError("failed to share the mDNS port"));
  }
  socket.bind(udp::endpoint(asio::ip::address_v4::any(), kMulticastPort), ec);
  if (ec) return Fail(SocketError("failed to bind the mDNS port", ec));
  // Only the groups this socket joined, not every group any socket of the host joined.
  if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero) != 0) {
    return Fail(ErrnoSocketError("failed to set the mDNS socket options"));
  }
  if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
    return Fail(ErrnoSocketError("failed to join the mDNS group"));
  }
  // Joining the group decides only where packets are received. Without this step, sends would
  // leave by the interface the routing table picks, whatever was chosen.
  if (options.interface_index != 0 || !options.interface_address.empty()) {
    if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &mreq, sizeof mreq) != 0) {
      return Fail(ErrnoSocketError("failed to choose the mDNS interface"));
    }
  }
  const int ttl = 255;  // RFC 6762 section 11
  const int loop = options.multicast_loopback ? 1 : 0;
  if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
    return Fail(ErrnoSocketError("failed to set the mDNS socket options"));
  }
  return Ok();
}

// TTL, class and the cache-flush bit play no part. A goodbye with TTL 0 thus still matches its
// zone record, and a querier's known answer matches although its TTL has run down.
bool SameRecordData(const ResourceRecord& a, const ResourceRecord& b) {
  if (a.type != b.type || !NameEquals(a.name, b.name)) return false;
  switch (a.type) {
    case kTypePtr:
      return NameEquals(a.ptr, b.ptr);
    case kTypeSrv:
      return a.srv.port == b.srv.port && a.srv.priority == b.srv.priority &&
             a.srv.weight == b.srv.weight && NameEquals(a.srv.target, b.srv.target);
    case kTypeTxt:
      return a.txt == b.txt;
    case kTypeA:
      return a.a == b.a;
    default:
      return a.raw == b.raw;
  }
}

void AddOnce(std::vector<ResourceRecord>& to, const ResourceRecord& rr) {
  for (const auto& have : to) {
    if (SameRecordData(have, rr)) return;
  }
  to.push_back(rr);
}

// The records of one announced instance.
struct Zone {
  std::string service_name;   // "_http._tcp.local"
  std::string instance_name;  // "<instance>._http._tcp.local"
  std::string host;           // "norvessa-0123abcd.local"
  ResourceRecord ptr, srv, txt;
  std::vector<ResourceRecord> addresses;

  std::vector<ResourceRecord> All() const {
    std::vector<ResourceRecord> all = {ptr, srv, txt};
    all.insert(all.end(), addresses.begin(), addresses.end());
    return all;
  }
};

Result<Zone> BuildZone(const ServiceRecord& r) {
  Zone z;
  if (r.instance.empty())
    return Fail(MakeError("service instance name is empty", ErrorKind::kInvalidInput));
  if (r.host.empty())
    return Fail(MakeError("service host name is empty", ErrorKind::kInvalidInput));
  if (r.ipv4.empty())
    return Fail(MakeError("service has no IPv4 address", ErrorKind::kInvalidInput));
  z.service_name = StripDot(r.service) + "." + StripDot(r.domain);
  // The instance goes through JoinName as one label, so a dot in it is escaped: "Web 1.2" becomes
  // "Web 1\.2._http._tcp.local" rather than two labels.
  z.instance_name = JoinName({r.instance}) + "." + z.service_name;
  z.host = StripDot(r.host);

  // The PTR is the one record without the cache-flush bit: several responders may own PTR records
  // under the same service name, and flushing would make listeners drop the others.
  z.ptr.name = z.service_name;
  z.ptr.type = kTypePtr;
  z.ptr.ttl = kOtherTtl;
  z.ptr.ptr = z.instance_name;

  z.srv.name = z.instance_name;
  z.srv.type = kTypeSrv;
  z.srv.cache_flush = true;
  z.srv.ttl = kHostTtl;
  z.srv.srv.port = r.port;
  z.srv.srv.target = z.host;

  z.txt.name = z.instance_name;
  z.txt.type = kTypeTxt;
  z.txt.cache_flush = true;
  z.txt.ttl = kOtherTtl;
  z.txt.txt = r.txt;

  for (const auto& text : r.ipv4) {
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1) {
      return Fail(MakeError("service address is not IPv4: " + text, ErrorKind::kInvalidInput));
    }
    ResourceRecord a;
    a.name = z.host;
    a.type = kTypeA;
    a.cache_flush = true;
    a.ttl = kHostTtl;
    std::memcpy(a.a.data(), &addr, 4);
    z.addresses.push_back(a);
  }
  // Check once that the records can be written at all (label and TXT sizes).
  Message probe;
  probe.answers = z.All();
  if (auto encoded = EncodeMessage(probe); !encoded) return Fail(encoded.error());
  return z;
}

// The answers (and, as RFC 6763 section 12 suggests, additional records) for a query.
Message AnswerFor(const Zone& z, const Message& query) {
  Message out;
  out.flags = kFlagResponse | kFlagAuthoritative;
  auto wants = [](const Question& q, uint16_t type) {
    return q.type == type || q.type == kTypeAny;
  };
  for (const auto& q : query.questions) {
    // The value 255 means "any" for a class as it does for a type, so kTypeAny serves for both.
    if (q.qclass != kClassIn && q.qclass != kTypeAny) continue;
    if (NameEquals(q.name, z.service_name) && wants(q, kTypePtr)) {
      AddOnce(out.answers, z.ptr);
      AddOnce(out.additionals, z.srv);
      AddOnce(out.additionals, z.txt);
      for (const auto& a : z.addresses) AddOnce(out.additionals, a);
    }
    if (NameEquals(q.name, z.instance_name)) {
      if (wants(q, kTypeSrv)) {
        AddOnce(out.answers, z.srv);
        for (const auto& a : z.addresses) AddOnce(out.additionals, a);
      }
      if (wants(q, kTypeTxt)) AddOnce(out.answers, z.txt);
    }
    if (NameEquals(q.name, z.host) && wants(q, kTypeA)) {
      for (const auto& a : z.addresses) AddOnce(out.answers, a);
    }
  }
  // Known-answer suppression (RFC 6762 section 7.1): the querier already holds these.
  std::erase_if(out.answers, [&](const ResourceRecord& mine) {
    return std::any_of(query.answers.begin(), query.answers.end(), [&](const ResourceRecord& k) {
      // Half the full lifetime is the limit: for the PTR with 4500 seconds, a known answer with
      // 2250 left suppresses it and one with 2249 does not, so the querier gets a fresh copy
      // before its own expires.
      return SameRecordData(k, mine) && k.ttl >= mine.ttl / 2;
    });
  });
  if (out.answers.empty()) {
    out.additionals.clear();
    return out;
  }
  // One question's additional can be another's answer: asking for both the PTR and the SRV puts
  // the SRV in both lists, and it is kept as an answer only.
  std::erase_if(out.additionals, [&](const ResourceRecord& extra) {
    return std::any_of(out.answers.begin(), out.answers.end(),
                       [&](const ResourceRecord& a) { return SameRecordData(a, extra); });
  });
  return out;
}

}  // namespace

// `io` is declared first so that it is destroyed last, after the socket and the timer that refer
// to it. The object must stay at one address while handlers are pending, as they hold raw pointers
// to it.
struct Responder::State {
  asio::io_context io;
  udp::socket socket{io};
  asio::steady_timer announce_timer{io};
  std::thread thread;
  Zone zone;
  std::array<uint8_t, kMaxMessageSize> buffer{};
  udp::endpoint sender;
  // When each record of the zone (in the order of Zone::All) was last multicast.
  std::vector<std::chrono::steady_clock::time_point> last_multicast;

  size_t IndexOf(const ResourceRecord& rr, const std::vector<ResourceRecord>& all) const {
    for (size_t i = 0; i < all.size(); ++i) {
      if (SameRecordData(all[i], rr)) return i;
    }
    return all.size();
  }

  void MarkMulticast(const Message& m) {
    const auto all = zone.All();
    last_multicast.resize(all.size());
    const auto now = std::chrono::steady_clock::now();
    for (const auto* section : {&m.answers, &m.additionals}) {
      for (const auto& rr : *section) {
        if (size_t i = IndexOf(rr, all); i < all.size()) last_multicast[i] = now;
      }
    }
  }

  // A record sent at 0.0 s is held back at 0.4 s and may go again at 1.0 s. A record that is not
  // in the zone gives false.
  bool MulticastRecently(const ResourceRecord& rr) const {
    const auto all = zone.All();
    const size_t i = IndexOf(rr, all);
    return i < last_multicast.size() &&
           std::chrono::steady_clock::now() - last_multicast[i] < kMulticastRecordInterval;
  }

  void Send(const Message& m, const udp::endpoint& to) {
    auto bytes = EncodeMessage(m);
    if (!bytes) return;  // the zone was checked at start; queries add nothing unwritable
    boost::system::error_code ec;
    socket.send_to(asio::buffer(*bytes), to, 0, ec);
    if (ec && ec != asio::error::operation_aborted) LOG("mdns: send failed: {}", ec.message());
  }

  // Every record unsolicited; a goodbye sends them with TTL 0.
  void Announce(bool goodbye) {
    Message m;
    m.flags = kFlagResponse | kFlagAuthoritative;
    m.answers = zone.All();
    if (goodbye) {
      for (auto& rr : m.answers) rr.ttl = 0;
    }
    Send(m, GroupEndpoint());
    MarkMulticast(m);
  }

  // `buffer` and `sender` are shared by all receives, so Handle must finish with them before the
  // next receive is started. Starting again after other errors keeps one bad receive from ending
  // the responder, and the pending receive keeps io.run() from returning.
  void Receive() {
    socket.async_receive_from(asio::buffer(buffer), sender,
                              [this](const boost::system::error_code& ec, size_t n) {
                                if (ec == asio::error::operation_aborted || !socket.is_open())
                                  return;
                                if (!ec) Handle(std::span<const uint8_t>(buffer.data(), n));
                                Receive();
                              });
  }

  void Handle(std::span<const uint8_t> packet) {
    auto query = DecodeMessage(packet);
    // Malformed packets and other responders' answers are none of our business.
    if (!query || query->IsResponse() || query->questions.empty()) return;
    Message answer = AnswerFor(zone, *query);
    if (answer.answers.empty()) return;
    if (sender.port() != kMulticastPort) {
      // A legacy resolver asking from an ephemeral port wants a plain unicast DNS answer.
      answer.id = query->id;
      answer.questions = query->questions;
      for (auto* section : {&answer.answers, &answer.additionals}) {
        for (auto& rr : *section) {
          rr.ttl = std::min(rr.ttl, kLegacyTtl);
          rr.cache_flush = false;
        }
      }
      // Returns without MarkMulticast, since the group did not see this reply; the once-a-second
      // limit covers multicast alone.
      Send(answer, sender);
      return;
    }
    std::erase_if(answer.answers, [&](const ResourceRecord& rr) { return MulticastRecently(rr); });
    if (answer.answers.empty()) return;
    Send(answer, GroupEndpoint());
    MarkMulticast(answer);
  }
};

Responder::Responder(ServiceRecord record, SocketOptions options)
    : record_(std::move(record)), options_(std::move(options)) {}

Responder::~Responder() { Stop(); }

bool Responder::Running() const {
  std::lock_guard lock(mu_);
  return state_ != nullptr;
}

// `state_` is set last, so an error returned on the way leaves the responder stopped and Start may
// be called again. Calling it while running does nothing.
Status Responder::Start() {
  std::lock_guard lock(mu_);
  if (state_) return Ok();
  NV_ASSIGN_OR_RETURN(Zone zone, BuildZone(record_));
  auto state = std::make_unique<State>();
  state->zone = std::move(zone);
  NV_RETURN_IF_ERROR(OpenMulticastSocket(state->socket, options_));
  // Queued before the thread starts, since io.run() returns when it has no work left; without it
  // the thread would end after the second announcement.
  state->Receive();
  // Two unsolicited announcements one second apart (RFC 6762 section 8.3).
  state->Announce(false);
  state->announce_timer.expires_after(kAnnounceInterval);
  // Moving the unique_ptr into `state_` below does not move the State, so this pointer stays valid
  // until Stop resets it, and by then the thread has been joined.
  State* s = state.get();
  state->announce_timer.async_wait([s](const boost::system::error_code& ec) {
    if (!ec) s->Announce(false);
  });
  state->thread = std::thread([s] {
    try {
      s->io.run();
    } catch (const std::exception& e) {
      LOG("mdns: responder stopped by an exception: {}", e.what());
    }
  });
  state_ = std::move(state);
  return Ok();
}

// The order matters: stop the loop, join the thread, then send and close from here. If the thread
// has not reached io.run() yet, the stop still holds, as run() returns at once on a stopped
// context. Joining under `mu_` cannot deadlock because nothing on the I/O thread takes that lock.
void Responder::Stop() {
  std::lock_guard lock(mu_);
  if (!state_) return;
  state_->io.stop();
  if (state_->thread.joinable()) state_->thread.join();
  // The I/O thread has ended, so the socket is ours alone for the goodbye (RFC 6762
  // section 10.1).
  state_->Announce(true);
  boost::system::error_code ec;
  state_->socket.close(ec);
  state_.reset();
}

namespace {

// Entries stay in the list after delivery, so a repeated PTR finds them and the instance is not
// reported twice.
struct PendingEntry {
  std::string name;  // full instance name
  bool delivered = false;
};

// A PTR adds a pending entry, which Take delivers as soon as its SRV, its TXT and the address of
// the SRV's host are known; Finish delivers the rest. `on_entry` is held by reference and must
// outlive the session.
class BrowseSession {
 public:
  BrowseSession(std::string service_name, const std::function<void(const ServiceEntry&)>& on_entry)
      : service_name_(std::move(service_name)), on_entry_(on_entry) {
    SplitName(service_name_, service_labels_);
  }

  Message Query() const {
    Message q;
    q.questions.push_back({service_name_, kTypePtr, kClassIn, false});
    // Ask directly for what answers left out, so an instance can still complete; a few
    // instances per query keep it well inside one packet.
    size_t asked = 0;
    for (const auto& p : pending_) {
      if (p.delivered) continue;
      // Stops after eight undelivered instances. Each adds at most two questions, since an address
      // is asked for only once the SRV is known, so a query holds at most 1 + 8 * 2 = 17.
      if (++asked > kMaxFollowUps) break;
      const auto key = Lower(p.name);
      if (!srv_.contains(key)) q.questions.push_back({p.name, kTypeSrv, kClassIn, false});
      if (!txt_.contains(key)) q.questions.push_back({p.name, kTypeTxt, kClassIn, false});
      if (auto it = srv_.find(key);
          it != srv_.end() && !addresses_.contains(Lower(it->second.target))) {
        q.questions.push_back({it->second.target, kTypeA, kClassIn, false});
      }
    }
    return q;
  }

  // Stores the records before testing for completeness, so an SRV may come before the PTR that
  // makes it useful, in the same packet or in an earlier one.
  void Take(const Message& m) {
    if (!m.IsResponse()) return;
    for (const auto* section : {&m.answers, &m.additionals}) {
      for (const auto& rr : *section) Record(rr);
    }
    for (auto& p : pending_) {
      if (!p.delivered && Complete(p)) Deliver(p);
    }
  }

  // Fields whose record never came keep their defaults. The list is moved out, so the session is
  // used up afterwards.
  std::vector<ServiceEntry> Finish() {
    for (auto& p : pending_) {
      if (!p.delivered) Deliver(p);
    }
    return std::move(delivered_);
  }

 private:
  // Demands exactly one label more than the service has. For "_http._tcp.local" that accepts
  // "Web._http._tcp.local" and refuses both the service name itself and "a.b._http._tcp.local".
  bool IsOurInstance(std::string_view name) const {
    std::vector<std::string> labels;
    if (!SplitName(name, labels) || labels.size() != service_labels_.size() + 1) return false;
    for (size_t i = 0; i < service_labels_.size(); ++i) {
      if (!NameEquals(labels[i + 1], service_labels_[i])) return false;
    }
    return true;
  }

  // For SRV, TXT and A the latest record under a name replaces the one before, and TTL 0 removes
  // it. A full map takes no new names but still updates those it has.
  void Record(const ResourceRecord& rr) {
    if (rr.rclass != kClassIn) return;
    const auto key = Lower(rr.name);
    switch (rr.type) {
      case kTypePtr: {
        if (!NameEquals(rr.name, service_name_) || !IsOurInstance(rr.ptr)) return;
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [&](const PendingEntry& p) { return NameEquals(p.name, rr.ptr); });
        if (rr.ttl == 0) {
          // A goodbye withdraws an instance not yet delivered.
          if (it != pending_.end() && !it->delivered) pending_.erase(it);
          return;
        }
        if (it == pending_.end() && pending_.size() < kMaxBrowseEntries) {
          pending_.push_back({rr.ptr, false});
        }
        return;
      }
      case kTypeSrv:
        if (!IsOurInstance(rr.name)) return;
        if (rr.ttl == 0) {
          srv_.erase(key);
        } else if (srv_.size() < kMaxKnownRecords || srv_.contains(key)) {
          srv_[key] = rr.srv;
        }
        return;
      case kTypeTxt:
        if (!IsOurInstance(rr.name)) return;
        if (rr.ttl == 0) {
          txt_.erase(key);
        } else if (txt_.size() < kMaxKnownRecords || txt_.contains(key)) {
          txt_[key] = rr.txt;
        }
        return;
      // Hosts are not checked against the service, because the SRV that would name them may not
      // have arrived yet. One address is kept for each host.
      case kTypeA:
        if (rr.ttl == 0) {
          addresses_.erase(key);
        } else if (addresses_.size() < kMaxKnownRecords || addresses_.contains(key)) {
          addresses_[key] = DottedAddress(rr.a);
        }
        return;
      default:
        return;
    }
  }

  bool Complete(const PendingEntry& p) const {
    const auto key = Lower(p.name);
    auto srv = srv_.find(key);
    return srv != srv_.end() && txt_.contains(key) &&
           addresses_.contains(Lower(srv->second.target));
  }

  void Deliver(PendingEntry& p) {
    p.delivered = true;
    ServiceEntry e;
    e.name = p.name;
    std::vector<std::string> labels;
    // The first label comes back unescaped while `name` keeps its escapes: "Web
    // 1\.2._http._tcp.local" gives the instance "Web 1.2".
    if (SplitName(p.name, labels) && !labels.empty()) e.instance = labels[0];
    const auto key = Lower(p.name);
    if (auto it = srv_.find(key); it != srv_.end()) {
      e.host = it->second.target;
      e.port = it->second.port;
      if (auto a = addresses_.find(Lower(e.host)); a != addresses_.end()) e.ipv4 = a->second;
    }
    if (auto it = txt_.find(key); it != txt_.end()) e.txt = it->second;
    if (on_entry_) on_entry_(e);
    delivered_.push_back(std::move(e));
  }

  std::string service_name_;
  std::vector<std::string> service_labels_;
  const std::function<void(const ServiceEntry&)>& on_entry_;
  std::vector<PendingEntry> pending_;
  std::map<std::string, SrvData> srv_;
  std::map<std::string, std::vector<std::string>> txt_;
  std::map<std::string, std::string> addresses_;
  std::vector<ServiceEntry> delivered_;
};

}  // namespace

// Blocks until the window closes. The handlers capture locals by reference, which holds because
// they run only inside run_until below. A failure to open the socket or to send the first query is
// returned; silence is no error and gives an empty list.
Result<std::vector<ServiceEntry>> Browse(std::string_view service, std::string_view domain,
                                         std::chrono::milliseconds window,
                                         const SocketOptions& options,
                                         const std::function<void(const ServiceEntry&)>& on_entry) {
  const auto deadline = std::chrono::steady_clock::now() + window;
  asio::io_context io;
  udp::socket socket(io);
  NV_RETURN_IF_ERROR(OpenMulticastSocket(socket, options));
  BrowseSession session(StripDot(service) + "." + StripDot(domain), on_entry);

  std::optional<Error> failure;
  auto send_query = [&]() -> bool {
    auto bytes = EncodeMessage(session.Query());
    if (!bytes) {
      failure = bytes.error();
      return false;
    }
    boost::system::error_code ec;
    socket.send_to(asio::buffer(*bytes), GroupEndpoint(), 0, ec);
    if (ec) {
      failure = SocketError("failed to send mDNS query", ec);
      return false;
    }
    return true;
  };
  if (!send_query()) return Fail(*failure);

  std::array<uint8_t, kMaxMessageSize> buffer{};
  udp::endpoint sender;
  asio::steady_timer end_timer(io, deadline);
  asio::steady_timer query_timer(io);
  auto interval = std::chrono::milliseconds(1000);

  std::function<void()> receive = [&] {
    socket.async_receive_from(asio::buffer(buffer), sender,
                              [&](const boost::system::error_code& ec, size_t n) {
                                if (ec == asio::error::operation_aborted || !socket.is_open())
                                  return;
                                if (!ec) {
                                  if (auto m = DecodeMessage({buffer.data(), n})) session.Take(*m);
                                }
                                receive();
                              });
  };
  // Continuous querying (RFC 6762 section 5.2): one second, then doubling.
  std::function<void()> schedule_query = [&] {
    // Counted from the first query, sends fall at about 0, 1, 3 and 7 seconds for as long as the
    // window is open.
    query_timer.expires_after(interval);
    interval *= 2;
    query_timer.async_wait([&](const boost::system::error_code& ec) {
      if (ec || !socket.is_open()) return;
      send_query();  // a later send that fails just leaves the earlier answers
      schedule_query();
    });
  };
  // Closing the socket aborts the pending receive and the cancel ends the query timer, so neither
  // starts again and the loop runs out of work. If the query timer's handler is already queued,
  // the cancel comes too late and its is_open test stops it instead.
  end_timer.async_wait([&](const boost::system::error_code&) {
    boost::system::error_code ignored;
    query_timer.cancel();
    socket.close(ignored);
  });
  receive();
  schedule_query();
  try {
    // The extra 100 ms leave the end timer time to fire and the aborted handlers time to finish.
    // An exception thrown by `on_entry` during the loop also lands in the catch below.
    io.run_until(deadline + std::chrono::milliseconds(100));
  } catch (const std::exception& e) {
    boost::system::error_code ignored;
    socket.close(ignored);
    return Fail(MakeError(std::string("mDNS browse failed: ") + e.what()));
  }
  return session.Finish();
}

}  // namespace norvessa::network::mdns
