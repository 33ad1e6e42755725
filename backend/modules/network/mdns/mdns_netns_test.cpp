// The responder and the browser over real multicast, always inside network namespaces made
// here, never on this machine's own interfaces. The test process itself stays in its own
// namespace: only short-lived helper threads enter a test namespace (setns acts on the
// calling thread), and the sockets they open, and any thread they start, belong to it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modules/network/mdns/dns.h"
#include "modules/network/mdns/mdns.h"
#include "modules/network/testing/netns.h"

namespace norvessa::network::mdns {
namespace {

using namespace std::chrono_literals;
using network::testing::InNamespace;
using network::testing::Namespaces;
using network::testing::VethPair;

// One namespace with loopback alone, able to carry multicast.
std::string LoopbackOnly(Namespaces& nss) {
  std::string ns = nss.Add("lo");
  if (ns.empty() || !Namespaces::Ip(ns, "link set lo multicast on") ||
      !Namespaces::Ip(ns, "route add 224.0.0.0/4 dev lo")) {
    return {};
  }
  return ns;
}

// A plain socket joined to the group on `interface_address` and sending there, to watch
// and to query by hand.
int Listener(const std::string& interface_address) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  timeval timeout{.tv_sec = 0, .tv_usec = 300'000};
  sockaddr_in bind_to{};
  bind_to.sin_family = AF_INET;
  bind_to.sin_port = htons(kMulticastPort);
  ip_mreqn mreq{};
  inet_pton(AF_INET, std::string(kMulticastAddress).c_str(), &mreq.imr_multiaddr);
  inet_pton(AF_INET, interface_address.c_str(), &mreq.imr_address);
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&bind_to), sizeof bind_to) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &mreq, sizeof mreq) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads packets until one is a response whose records all carry TTL 0, or none comes.
std::optional<Message> AwaitGoodbye(int fd) {
  std::vector<uint8_t> buffer(kMaxMessageSize);
  for (int i = 0; i < 20; ++i) {
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0) return std::nullopt;
    auto m = DecodeMessage({buffer.data(), static_cast<size_t>(n)});
    if (!m || !m->IsResponse() || m->answers.empty()) continue;
    if (std::all_of(m->answers.begin(), m->answers.end(),
                    [](const ResourceRecord& rr) { return rr.ttl == 0; })) {
      return *m;
    }
  }
  return std::nullopt;
}

ServiceRecord Server(const std::string& address) {
  ServiceRecord r;
  r.instance = "Norvessa Server (0123abcd)";
  r.host = "norvessa-0123abcd.local.";
  r.port = 14678;
  r.ipv4 = {address};
  r.txt = {"server_id=0123abcd0123abcd0123abcd0123abcd", "version=1.0.17"};
  return r;
}

class MdnsNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = Namespaces::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  }

  Result<std::vector<ServiceEntry>> BrowseIn(const std::string& ns, const SocketOptions& options,
                                             std::chrono::milliseconds window,
                                             std::vector<ServiceEntry>* streamed = nullptr) {
    Result<std::vector<ServiceEntry>> result = Fail(MakeError("browse did not run"));
    EXPECT_TRUE(InNamespace(ns, [&] {
      result = Browse("_http._tcp", "local.", window, options, [&](const ServiceEntry& e) {
        if (streamed) streamed->push_back(e);
      });
    }));
    return result;
  }

  Namespaces nss_{"nv-mdns"};
};

TEST_F(MdnsNetns, BrowserInOneNamespaceFindsResponderInAnother) {
  std::string a, b;
  if (!VethPair(nss_, a, b)) GTEST_SKIP() << "could not make two namespaces joined by veth";

  Responder responder(Server("10.231.0.1"), {.interface_address = "10.231.0.1"});
  Status started = Fail(MakeError("not started"));
  ASSERT_TRUE(InNamespace(a, [&] { started = responder.Start(); }));
  ASSERT_TRUE(started) << started.error().message;
  // Start twice is harmless.
  ASSERT_TRUE(InNamespace(a, [&] { EXPECT_TRUE(responder.Start()); }));

  // The browser picks its interface by index, the responder by address.
  unsigned veth_index = 0;
  ASSERT_TRUE(InNamespace(b, [&] { veth_index = if_nametoindex("veth0"); }));
  ASSERT_NE(veth_index, 0u);
  std::vector<ServiceEntry> streamed;
  auto found =
      BrowseIn(b, {.interface_address = "", .interface_index = veth_index}, 1500ms, &streamed);
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 1u);
  const ServiceEntry& e = (*found)[0];
  EXPECT_EQ(e.instance, "Norvessa Server (0123abcd)");
  EXPECT_EQ(e.name, "Norvessa Server (0123abcd)._http._tcp.local");
  EXPECT_EQ(e.host, "norvessa-0123abcd.local");
  EXPECT_EQ(e.ipv4, "10.231.0.1");
  EXPECT_EQ(e.port, 14678);
  EXPECT_EQ(e.txt, (std::vector<std::string>{"server_id=0123abcd0123abcd0123abcd0123abcd",
                                             "version=1.0.17"}));
  ASSERT_EQ(streamed.size(), 1u);  // delivered once although announced and answered
  EXPECT_EQ(streamed[0].name, e.name);

  int watch = -1;
  ASSERT_TRUE(InNamespace(b, [&] { watch = Listener("10.231.0.2"); }));
  ASSERT_GE(watch, 0);
  responder.Stop();
  responder.Stop();
  EXPECT_FALSE(responder.Running());
  auto goodbye = AwaitGoodbye(watch);
  close(watch);
  ASSERT_TRUE(goodbye) << "no goodbye seen after Stop";
  std::vector<uint16_t> types;
  for (const auto& rr : goodbye->answers) types.push_back(rr.type);
  EXPECT_EQ(types, (std::vector<uint16_t>{kTypePtr, kTypeSrv, kTypeTxt, kTypeA}));
  auto after = BrowseIn(b, {.interface_address = "10.231.0.2"}, 1200ms);
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_TRUE(after->empty());
}

TEST_F(MdnsNetns, BrowseWithoutResponderEndsEmptyAtItsWindow) {
  std::string ns = LoopbackOnly(nss_);
  if (ns.empty()) GTEST_SKIP() << "could not make a namespace with multicast on loopback";
  const auto begin = std::chrono::steady_clock::now();
  auto found = BrowseIn(ns, {.interface_address = "127.0.0.1", .multicast_loopback = true}, 800ms);
  const auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_TRUE(found->empty());
  EXPECT_GE(took, 800ms);
  EXPECT_LT(took, 800ms + 1s);  // loose: it ends at the window, not at some later query
}

TEST_F(MdnsNetns, ResponderAndBrowserOnOneHostMeetThroughLoopback) {
  std::string ns = LoopbackOnly(nss_);
  if (ns.empty()) GTEST_SKIP() << "could not make a namespace with multicast on loopback";
  const SocketOptions options{.interface_address = "127.0.0.1", .multicast_loopback = true};
  ServiceRecord second = Server("127.0.0.1");
  second.instance = "Norvessa Server (ffff0000)";
  second.host = "norvessa-ffff0000.local";
  second.port = 14679;
  second.txt = {"server_id=ffff0000ffff0000ffff0000ffff0000"};
  Responder one(Server("127.0.0.1"), options);
  Responder two(second, options);
  ASSERT_TRUE(InNamespace(ns, [&] {
    ASSERT_TRUE(one.Start());
    ASSERT_TRUE(two.Start());
  }));
  // Past both announcements and their one-second rest, so what the browse finds are
  // answers to its first query.
  std::this_thread::sleep_for(2200ms);
  auto found = BrowseIn(ns, options, 1200ms);
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 2u);
  // Both answer the same query at once, so either may come first.
  auto entries = *found;
  std::sort(entries.begin(), entries.end(),
            [](const ServiceEntry& x, const ServiceEntry& y) { return x.host < y.host; });
  EXPECT_EQ(entries[0].host, "norvessa-0123abcd.local");
  EXPECT_EQ(entries[1].host, "norvessa-ffff0000.local");
  EXPECT_EQ(entries[1].port, 14679);
  EXPECT_EQ(entries[1].txt, second.txt);
  EXPECT_EQ(entries[1].ipv4, "127.0.0.1");
}

TEST_F(MdnsNetns, LegacyQueryGetsUnicastAnswerForInstanceAndHost) {
  std::string ns = LoopbackOnly(nss_);
  if (ns.empty()) GTEST_SKIP() << "could not make a namespace with multicast on loopback";
  const SocketOptions options{.interface_address = "127.0.0.1", .multicast_loopback = true};
  Responder responder(Server("127.0.0.1"), options);
  ASSERT_TRUE(InNamespace(ns, [&] { ASSERT_TRUE(responder.Start()); }));

  // A plain resolver: ephemeral port, asks for the instance's SRV and TXT and the host's A.
  Message query;
  query.id = 0x5151;
  query.questions = {{"Norvessa Server (0123abcd)._http._tcp.local", kTypeSrv, kClassIn, false},
                     {"norvessa-0123abcd.local", kTypeA, kClassIn, false}};
  auto bytes = EncodeMessage(query);
  ASSERT_TRUE(bytes);
  int fd = -1;
  ASSERT_TRUE(InNamespace(ns, [&] { fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }));
  ASSERT_GE(fd, 0);
  timeval timeout{.tv_sec = 2, .tv_usec = 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kMulticastPort);
  inet_pton(AF_INET, std::string(kMulticastAddress).c_str(), &to.sin_addr);
  ASSERT_EQ(
      sendto(fd, bytes->data(), bytes->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
      static_cast<ssize_t>(bytes->size()));
  std::vector<uint8_t> buffer(kMaxMessageSize);
  const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
  close(fd);
  ASSERT_GT(n, 0) << "no unicast answer";
  auto answer = DecodeMessage({buffer.data(), static_cast<size_t>(n)});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->id, 0x5151);
  EXPECT_EQ(answer->questions, query.questions);
  std::vector<uint16_t> types;
  for (const auto& rr : answer->answers) {
    types.push_back(rr.type);
    EXPECT_LE(rr.ttl, 10u);
  }
  EXPECT_EQ(types, (std::vector<uint16_t>{kTypeSrv, kTypeA}));
  EXPECT_EQ(answer->answers[0].srv.port, 14678);
  EXPECT_EQ(answer->answers[0].srv.target, "norvessa-0123abcd.local");
  EXPECT_EQ(answer->answers[1].a, (std::array<uint8_t, 4>{127, 0, 0, 1}));
}

TEST_F(MdnsNetns, MulticastsARecordAtMostOnceASecond) {
  std::string ns = LoopbackOnly(nss_);
  if (ns.empty()) GTEST_SKIP() << "could not make a namespace with multicast on loopback";
  const SocketOptions options{.interface_address = "127.0.0.1", .multicast_loopback = true};
  Responder responder(Server("127.0.0.1"), options);
  ASSERT_TRUE(InNamespace(ns, [&] { ASSERT_TRUE(responder.Start()); }));
  std::this_thread::sleep_for(2200ms);  // past both announcements and their rest

  int fd = -1;
  ASSERT_TRUE(InNamespace(ns, [&] { fd = Listener("127.0.0.1"); }));
  ASSERT_GE(fd, 0);
  Message query;
  query.questions = {{"_http._tcp.local", kTypePtr, kClassIn, false}};
  auto bytes = EncodeMessage(query);
  ASSERT_TRUE(bytes);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kMulticastPort);
  inet_pton(AF_INET, std::string(kMulticastAddress).c_str(), &to.sin_addr);
  for (int i = 0; i < 3; ++i) {
    ASSERT_GT(
        sendto(fd, bytes->data(), bytes->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
        0);
  }
  int answers = 0;
  std::vector<uint8_t> buffer(kMaxMessageSize);
  for (ssize_t n; (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
    auto m = DecodeMessage({buffer.data(), static_cast<size_t>(n)});
    if (m && m->IsResponse() && !m->answers.empty()) ++answers;
  }
  close(fd);
  EXPECT_EQ(answers, 1);
}

// A terse responder that answers each question with just the record asked for (and the
// address beside SRV), and lists a second instance it never describes.
void TerseResponder(int fd, const std::atomic<bool>& stop) {
  const std::string instance = "Terse._http._tcp.local";
  std::vector<uint8_t> buffer(kMaxMessageSize);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kMulticastPort);
  inet_pton(AF_INET, std::string(kMulticastAddress).c_str(), &to.sin_addr);
  while (!stop) {
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) continue;
    auto q = DecodeMessage({buffer.data(), static_cast<size_t>(n)});
    if (!q || q->IsResponse()) continue;
    Message answer;
    answer.flags = kFlagResponse | kFlagAuthoritative;
    for (const auto& question : q->questions) {
      ResourceRecord rr;
      rr.name = question.name;
      rr.type = question.type;
      rr.ttl = 120;
      if (question.type == kTypePtr && question.name == "_http._tcp.local") {
        rr.ptr = instance;
        answer.answers.push_back(rr);
        rr.ptr = "Lonely._http._tcp.local";
        answer.answers.push_back(rr);
      } else if (question.type == kTypeSrv && question.name == instance) {
        rr.srv = {0, 0, 8080, "terse.local"};
        answer.answers.push_back(rr);
        ResourceRecord a;
        a.name = "terse.local";
        a.type = kTypeA;
        a.ttl = 120;
        a.a = {127, 0, 0, 9};
        answer.additionals.push_back(a);
      } else if (question.type == kTypeTxt && question.name == instance) {
        rr.txt = {"server_id=terse"};
        answer.answers.push_back(rr);
      }
    }
    if (answer.answers.empty()) continue;
    auto bytes = EncodeMessage(answer);
    if (bytes)
      sendto(fd, bytes->data(), bytes->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
}

TEST_F(MdnsNetns, BrowserAsksForWhatAnswersLeftOut) {
  std::string ns = LoopbackOnly(nss_);
  if (ns.empty()) GTEST_SKIP() << "could not make a namespace with multicast on loopback";
  int fd = -1;
  ASSERT_TRUE(InNamespace(ns, [&] { fd = Listener("127.0.0.1"); }));
  ASSERT_GE(fd, 0);
  std::atomic<bool> stop{false};
  std::thread terse([&] { TerseResponder(fd, stop); });

  std::vector<ServiceEntry> streamed;
  auto found = BrowseIn(ns, {.interface_address = "127.0.0.1", .multicast_loopback = true}, 1800ms,
                        &streamed);
  stop = true;
  terse.join();
  close(fd);
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 2u);
  // The described instance completes through the follow-up query; the other is handed
  // over at the end as it is, without host or address.
  EXPECT_EQ((*found)[0].instance, "Terse");
  EXPECT_EQ((*found)[0].host, "terse.local");
  EXPECT_EQ((*found)[0].ipv4, "127.0.0.9");
  EXPECT_EQ((*found)[0].port, 8080);
  EXPECT_EQ((*found)[0].txt, (std::vector<std::string>{"server_id=terse"}));
  EXPECT_EQ((*found)[1].instance, "Lonely");
  EXPECT_TRUE((*found)[1].ipv4.empty());
  EXPECT_EQ(streamed.size(), 2u);
}

TEST_F(MdnsNetns, StopAndStartAgain) {
  std::string ns = LoopbackOnly(nss_);
  if (ns.empty()) GTEST_SKIP() << "could not make a namespace with multicast on loopback";
  const SocketOptions options{.interface_address = "127.0.0.1", .multicast_loopback = true};
  Responder responder(Server("127.0.0.1"), options);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(InNamespace(ns, [&] { ASSERT_TRUE(responder.Start()); }));
    responder.Stop();
  }
  ASSERT_TRUE(InNamespace(ns, [&] { ASSERT_TRUE(responder.Start()); }));
  // Answers wait out the one-second rest after the announcement; the second announcement
  // comes in the window too.
  auto found = BrowseIn(ns, options, 1500ms);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->size(), 1u);
}

}  // namespace
}  // namespace norvessa::network::mdns
