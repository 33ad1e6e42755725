#include "modules/wsclient/bridge_events.h"

#include <gtest/gtest.h>

namespace norvessa::wsclient {
namespace {

TEST(BridgeEventsTest, MessageCarriesTheFrameTextAndCloseNothing) {
  bridge::EventEmitter emitter;
  std::vector<Json> sent;
  emitter.SetSink([&](std::string frame) { sent.push_back(Json::parse(frame)); });
  emitter.SetReady(true);
  BridgeEvents events(emitter);
  events.Emit("ws:message", {R"({"type":"auth:ok"})"});
  events.Emit("ws:close", {});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], Json::parse(R"({"event":"ws:message","data":"{\"type\":\"auth:ok\"}"})"));
  EXPECT_EQ(sent[1], Json::parse(R"({"event":"ws:close"})"));
}

}  // namespace
}  // namespace norvessa::wsclient
