#include "bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/events.h"
#include "bridge/protocol.h"

namespace norvessa::bridge {
namespace {

struct Person {
  std::string name;
  int age = 0;
  NV_JSON_FIELDS(Person, NV_FIELD("name", name), NV_FIELD("age", age))
};

// A service whose member functions are bound as they are.
class Store {
 public:
  Result<std::optional<std::string>> Get(const std::string& key) const {
    if (key == "server_mode") return std::optional<std::string>("server");
    return std::nullopt;
  }
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(d_.Bind("GetStorage", &store_, &Store::Get));
    ASSERT_TRUE(d_.Bind("Add", [](int a, int b) { return a + b; }));
    ASSERT_TRUE(d_.Bind("Older", [](Person p, int years) -> Result<Person> {
      p.age += years;
      return p;
    }));
    ASSERT_TRUE(d_.Bind("Fails", []() -> Result<std::string> {
      return Fail(MakeError("failed to read key \"server_mode\": permission denied"));
    }));
    ASSERT_TRUE(d_.Bind("FailsStatus", [](std::string key) -> Status {
      return Fail(MakeError("no secret named " + key));
    }));
    ASSERT_TRUE(d_.Bind("Nothing", [] {}));
    ASSERT_TRUE(d_.Bind("Throws", []() -> Result<int> { throw std::runtime_error("oops"); }));
    ASSERT_TRUE(d_.Register("Raw", [](const Json& args) -> Result<Json> { return args; }));
  }

  // Sends one frame through the pool and waits for its reply.
  Json Call(const std::string& frame) {
    std::promise<std::string> reply;
    auto got = reply.get_future();
    d_.Submit(frame, [&reply](std::string r) { reply.set_value(std::move(r)); });
    EXPECT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return Json::parse(got.get());
  }

  Store store_;
  Dispatcher d_{2};
};

TEST_F(DispatcherTest, RepliesToEachKindOfCall) {
  struct Case {
    const char* name;
    std::string frame;
    Json want;
  };
  const std::vector<Case> cases = {
      {"result", R"({"id":1,"method":"Add","args":[2,3]})", {{"id", 1}, {"result", 5}}},
      {"record in and out",
       R"({"id":"a","method":"Older","args":[{"name":"Lina","age":30},2]})",
       {{"id", "a"}, {"result", {{"name", "Lina"}, {"age", 32}}}}},
      {"no results resolves with null",
       R"({"id":2,"method":"Nothing","args":[]})",
       {{"id", 2}, {"result", nullptr}}},
      {"member function",
       R"({"id":"m","method":"GetStorage","args":["server_mode"]})",
       {{"id", "m"}, {"result", "server"}}},
      {"absent value resolves with null",
       R"({"id":"n","method":"GetStorage","args":["nope"]})",
       {{"id", "n"}, {"result", nullptr}}},
      {"args may be left out", R"({"id":3,"method":"Nothing"})", {{"id", 3}, {"result", nullptr}}},
      {"raw handler sees the list",
       R"({"id":4,"method":"Raw","args":[1,"x"]})",
       {{"id", 4}, {"result", {1, "x"}}}},
      {"failing method keeps its text",
       R"({"id":5,"method":"Fails","args":[]})",
       {{"id", 5}, {"error", "failed to read key \"server_mode\": permission denied"}}},
      {"failing status method keeps its text",
       R"({"id":6,"method":"FailsStatus","args":["api_key"]})",
       {{"id", 6}, {"error", "no secret named api_key"}}},
      {"unknown method",
       R"({"id":7,"method":"Nope","args":[]})",
       {{"id", 7}, {"error", "unknown method \"Nope\""}}},
      {"too few arguments",
       R"({"id":8,"method":"Add","args":[1]})",
       {{"id", 8}, {"error", "invalid arguments for Add: expected 2 arguments, got 1"}}},
      {"too many arguments",
       R"({"id":9,"method":"Nothing","args":[1]})",
       {{"id", 9}, {"error", "invalid arguments for Nothing: expected 0 arguments, got 1"}}},
      {"wrong argument type",
       R"({"id":10,"method":"Add","args":[1,"2"]})",
       {{"id", 10},
        {"error",
         "invalid arguments for Add: argument 2: json: cannot decode string into field "
         "\"(root)\" of type integer"}}},
      {"wrong field type inside a record",
       R"({"id":11,"method":"Older","args":[{"name":"Lina","age":"old"},1]})",
       {{"id", 11},
        {"error",
         "invalid arguments for Older: argument 1: json: cannot decode string into field "
         "\"age\" of type integer"}}},
      {"throwing method",
       R"({"id":12,"method":"Throws","args":[]})",
       {{"id", 12}, {"error", "internal error in Throws"}}},
      {"args not a list",
       R"({"id":13,"method":"Add","args":{"a":1}})",
       {{"id", 13}, {"error", "invalid arguments for Add: args must be a list"}}},
      {"no method", R"({"id":14,"args":[]})", {{"id", 14}, {"error", "malformed bridge call"}}},
      {"not JSON", "{\"id\":15,", {{"id", nullptr}, {"error", "malformed bridge call"}}},
      {"not an object", "[1,2]", {{"id", nullptr}, {"error", "malformed bridge call"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call(c.frame), c.want) << c.name;
  }
}

TEST_F(DispatcherTest, ANameIsRegisteredOnce) {
  auto again = d_.Bind("Add", [](int a) { return a; });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "bridge: method Add is already registered");
  EXPECT_EQ(Call(R"({"id":1,"method":"Add","args":[2,3]})")["result"], 5);
}

TEST_F(DispatcherTest, AfterShutdownCallsAreAnsweredNotLost) {
  d_.Shutdown();
  EXPECT_EQ(Call(R"({"id":1,"method":"Add","args":[2,3]})"),
            Json({{"id", 1}, {"error", "bridge is shutting down"}}));
}

TEST(EventEmitterTest, EventsLeaveOnlyOnceStartedAndAttached) {
  EventEmitter events;
  std::vector<std::string> sent;
  events.Emit("update:progress", Json{{"state", "downloading"}});  // no sink, not ready

  events.SetSink([&](std::string frame) { sent.push_back(std::move(frame)); });
  events.Emit("update:progress", Json{{"state", "downloading"}});  // before start-up
  EXPECT_TRUE(sent.empty());

  events.SetReady(true);
  events.Emit("ws:message", Json("{\"type\":\"appointment:upsert\"}"));
  events.Emit("ws:close");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Json::parse(sent[0]),
            Json({{"event", "ws:message"}, {"data", "{\"type\":\"appointment:upsert\"}"}}));
  EXPECT_EQ(Json::parse(sent[1]), Json({{"event", "ws:close"}}));

  events.SetSink(nullptr);
  events.Emit("ws:close");
  EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
}  // namespace norvessa::bridge
