/*
 * Drives a Hub through its public calls and checks what lands in each client's queue; the tests
 * open no sockets. Most of them register clients, drain the presence frames that registration
 * leaves behind, then broadcast, send an alert or trigger a session check, and compare the queued
 * text, the client count or the log. Drain does not wait, so a frame has to be queued by the time
 * the hub call returns. The last test exercises ClientQueue alone.
 */
#include "modules/server/websocket_hub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/base/log.h"

namespace norvessa::server {
namespace {

using namespace std::chrono_literals;

// The installed sink points into this object, so the destructor has to put the earlier sink back
// before the members go away.
class LogCapture {
 public:
  LogCapture() {
    previous_ = log::SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { log::SetSink(previous_); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  log::Sink previous_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// The second Employee field is the id that AccountChanged takes, such as "e-amina", while log
// lines name the third, "amina". No WsSession is given, and such a client outlives the clock
// advance in the session test.
std::shared_ptr<WsClient> Client(std::string username, std::string role) {
  return std::make_shared<WsClient>(middleware::Employee{1, "e-" + username, username, role});
}

// Everything queued for a client right now, as text.
std::vector<std::string> Drain(WsClient& c) {
  std::vector<std::string> out;
  for (;;) {
    // A deadline of now turns the wait into a poll. An empty queue and a closed one both give no
    // frame, so either ends the loop.
    auto next = c.send.WaitUntil(std::chrono::steady_clock::now());
    if (!next.frame) return out;
    out.push_back(*next.frame);
  }
}

TEST(Hub, BroadcastWakesTheHookEvenWithNobodyConnected) {
  auto hub = Hub::NewHub();
  int calls = 0;
  // The counter is a plain int read right after each call, so the hook has to run before Broadcast
  // returns.
  hub->SetOnLocalWrite([&] { ++calls; });
  hub->Broadcast({"patient", "upsert", "p-1", nullptr});
  EXPECT_EQ(calls, 1);
  hub->BroadcastAlert({"notification:new", nullptr, ""});
  EXPECT_EQ(calls, 1) << "alerts do not wake the sync engine";
}

TEST(Hub, RegistrationAnnouncesPresenceToEverybody) {
  auto hub = Hub::NewHub();
  auto a = Client("amina", "doctor");
  auto b = Client("bilal", "assistant");
  hub->Register(a);
  hub->Register(b);
  // The count goes out after the newcomer is added: the first client sees 1 and then 2, the second
  // only 2.
  EXPECT_EQ(Drain(*a),
            (std::vector<std::string>{R"({"type":"presence:count","data":{"count":1}})",
                                      R"({"type":"presence:count","data":{"count":2}})"}));
  EXPECT_EQ(Drain(*b),
            (std::vector<std::string>{R"({"type":"presence:count","data":{"count":2}})"}));

  hub->Unregister(b);
  hub->Unregister(b);  // a second unregistration changes nothing
  EXPECT_EQ(Drain(*a),
            (std::vector<std::string>{R"({"type":"presence:count","data":{"count":1}})"}));
  EXPECT_TRUE(b->send.WaitUntil(std::chrono::steady_clock::now()).closed);
  EXPECT_EQ(hub->Count(), 1);
}

TEST(Hub, AlertsReachOnlyTheirRole) {
  auto hub = Hub::NewHub();
  auto doctor = Client("amina", "doctor");
  auto assistant = Client("bilal", "assistant");
  // This role begins with the targeted one, so a prefix comparison in the hub would show up as an
  // extra frame here.
  auto longer = Client("chafia", "assistant2");
  for (auto& c : {doctor, assistant, longer}) hub->Register(c);
  for (auto& c : {doctor, assistant, longer}) Drain(*c);

  hub->BroadcastAlert({"call_next_patient", {{"room", 2}}, "assistant"});
  hub->BroadcastAlert({"notification:new", nullptr, ""});
  const std::string call = R"({"type":"call_next_patient","data":{"room":2}})";
  const std::string note = R"({"type":"notification:new","data":null})";
  EXPECT_EQ(Drain(*assistant), (std::vector<std::string>{call, note}));
  EXPECT_EQ(Drain(*doctor), (std::vector<std::string>{note}));
  EXPECT_EQ(Drain(*longer), (std::vector<std::string>{note}));
}

TEST(Hub, AFullQueueDropsThatMessageForThatClientOnly) {
  LogCapture log;
  auto hub = Hub::NewHub();
  auto stuck = Client("slow", "doctor");
  auto other = Client("quick", "doctor");
  hub->Register(stuck);
  hub->Register(other);
  // Presence frames left in the queue would take up some of the 16 places that the test counts.
  Drain(*stuck);
  Drain(*other);

  std::size_t other_got = 0;
  // The undrained queue holds n=0 to n=15; n=16 and the alert after the loop find it full. The
  // other client is emptied after each send and so collects 17 + 1 = 18 frames.
  for (int i = 0; i < 17; ++i) {
    hub->Broadcast({"patient", "upsert", "p", {{"n", i}}});
    other_got += Drain(*other).size();
  }
  hub->BroadcastAlert({"notification:new", nullptr, ""});
  other_got += Drain(*other).size();
  EXPECT_EQ(other_got, 18u) << "a client that keeps up loses nothing";
  auto got = Drain(*stuck);
  ASSERT_EQ(got.size(), 16u);
  // The oldest frames survive: a full queue refuses the new one instead of pushing out the first.
  EXPECT_EQ(got.front(), R"({"type":"patient:upsert","data":{"n":0}})");
  EXPECT_EQ(got.back(), R"({"type":"patient:upsert","data":{"n":15}})");
  EXPECT_EQ(hub->Count(), 2) << "a slow client stays registered";

  auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "websocket: dropping broadcast for slow client: employee=slow"),
            1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "websocket: dropping broadcast alert for slow client: employee=slow"),
            1);
  for (const auto& line : lines) {
    if (line.find("dropping") != std::string::npos) {
      EXPECT_EQ(line.find("quick"), std::string::npos) << line;
    }
  }
}

// A session ends when its tokens expire (judged at every fan-out, presence counts
// included) and when the session check refuses it (judged when its account changes and
// at every CheckSessions); an ended socket gets nothing more and loses what it had queued.
TEST(Hub, SessionsEndWithTheirRights) {
  LogCapture log;
  using Seconds = std::chrono::seconds;
  // One clock serves the hubs of all cases. An expiry of 10 falls at 1,000,010: advancing by 10
  // reaches it exactly and ends the session, while advancing by 9 stops at 1,000,009 and leaves it
  // alive.
  auto clock = std::make_shared<FakeClock>(TimePoint{Seconds(1'000'000)});
  struct Case {
    std::string name;
    std::int64_t expires_in;  // seconds after the start
    Seconds advance;
    bool refused_by_check;
    std::function<void(Hub&)> judge;
    bool ends;
  };
  std::vector<Case> cases{
      {"expired, seen by a broadcast", 10, Seconds(10), false,
       [](Hub& h) {
         h.Broadcast({"patient", "upsert", "p", nullptr});
       },
       true},
      {"expired, seen by an alert for another role", 10, Seconds(10), false,
       [](Hub& h) {
         h.BroadcastAlert({"call_next_patient", nullptr, "assistant"});
       },
       true},
      {"expired, seen by the timer", 10, Seconds(10), false, [](Hub& h) { h.CheckSessions(); },
       true},
      {"a second before its expiry", 10, Seconds(9), false,
       [](Hub& h) {
         h.Broadcast({"patient", "upsert", "p", nullptr});
       },
       false},
      {"refused when its account changed", 1000, Seconds(0), true,
       [](Hub& h) { h.AccountChanged("e-amina"); }, true},
      {"another account changed", 1000, Seconds(0), true,
       [](Hub& h) { h.AccountChanged("e-samira"); }, false},
      {"refused at the timer", 1000, Seconds(0), true, [](Hub& h) { h.CheckSessions(); }, true},
      {"a broadcast does not run the check", 1000, Seconds(0), true,
       [](Hub& h) {
         h.Broadcast({"patient", "upsert", "p", nullptr});
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Expiry times are absolute, so the advance made by the previous case has to be undone.
    clock->Set(TimePoint{Seconds(1'000'000)});
    auto hub = Hub::NewHub();
    hub->SetClock(clock);
    // The check is in place before anyone registers, so the refused cases that expect the session
    // to survive also show that registering does not consult it.
    hub->SetSessionCheck(
        [&](const WsClient& w) { return !(c.refused_by_check && w.employee.Username == "amina"); });
    auto amina = std::make_shared<WsClient>(middleware::Employee{1, "e-amina", "amina", "doctor"},
                                            WsSession{"s", "e", 1'000'000 + c.expires_in});
    auto other = Client("samira", "doctor");
    hub->Register(amina);
    hub->Register(other);
    Drain(*amina);
    Drain(*other);
    hub->Broadcast({"patient", "upsert", "queued", nullptr});  // waiting in its queue
    clock->Advance(c.advance);
    c.judge(*hub);
    EXPECT_EQ(amina->ended.load(), c.ends);
    EXPECT_EQ(hub->Count(), c.ends ? 1 : 2);
    auto next = amina->send.WaitUntil(std::chrono::steady_clock::now());
    if (c.ends) {
      // Ending a session goes further than closing a ClientQueue, which still hands out the frames
      // it holds.
      EXPECT_TRUE(next.closed) << "what was queued is dropped";
      // Only the last frame is compared, because the earlier broadcast, and in some cases the
      // judging one, sit ahead of it.
      EXPECT_EQ(Drain(*other).back(), R"({"type":"presence:count","data":{"count":1}})");
    } else {
      EXPECT_TRUE(next.frame);
    }
  }
  // The capture spans all cases, so a single ended session that logged this line is enough.
  auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "websocket: session ended, closing socket: employee=amina"),
            lines.end());
}

// An exception from the check counts as no verdict: it must not escape CheckSessions, and the
// client stays registered.
TEST(Hub, ACheckThatFailsKeepsTheSocket) {
  LogCapture log;
  auto hub = Hub::NewHub();
  // The return type is spelled out because a lambda that only throws would be deduced as returning
  // void.
  hub->SetSessionCheck([](const WsClient&) -> bool { throw std::runtime_error("database busy"); });
  auto c = Client("amina", "doctor");
  hub->Register(c);
  hub->CheckSessions();
  EXPECT_FALSE(c->ended.load());
  EXPECT_EQ(hub->Count(), 1);
}

TEST(ClientQueue, WaitReportsFramesThenCloseThenTicks) {
  ClientQueue q(2);
  EXPECT_FALSE(q.WaitUntil(std::chrono::steady_clock::now() + 5ms).frame) << "a tick";
  ASSERT_TRUE(q.Offer(std::make_shared<const std::string>("a")));
  // Closing refuses new frames at once but keeps the queued one, so "a" comes out before the queue
  // reports itself closed.
  q.Close();
  EXPECT_FALSE(q.Offer(std::make_shared<const std::string>("b"))) << "closed queues take nothing";
  auto first = q.WaitUntil(std::chrono::steady_clock::now() + 1s);
  ASSERT_TRUE(first.frame);
  EXPECT_EQ(*first.frame, "a");
  EXPECT_TRUE(q.WaitUntil(std::chrono::steady_clock::now() + 1s).closed);
}

}  // namespace
}  // namespace norvessa::server
